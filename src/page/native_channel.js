// The page's one way to the host. WebKit hosts get the object itself, WebView2 gets JSON text.
// Every link of each path is tested, so a host that lacks one simply falls through to the next
// channel.
function nativePost(payload) {
  const webkit = window.webkit;
  const handlers = webkit && webkit.messageHandlers;
  const handler = handlers && handlers.tavelo;
  if (handler) {
    handler.postMessage(payload);
    return;
  }
  const chrome = window.chrome;
  const webview = chrome && chrome.webview;
  if (webview) {
    webview.postMessage(JSON.stringify(payload));
    return;
  }
  alert("当前平台不支持原生消息通道");
}
