/*
 * Turns a Reply into a libmicrohttpd response and queues it.
 */
#include "http_reply.h"

namespace tavelo::device {

MHD_Result queueReply(MHD_Connection* connection, const Reply& reply) {
  // The library copies the body, since the caller's Reply may be gone before it is sent.
  MHD_Response* response = MHD_create_response_from_buffer(
      reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  if (!reply.body.empty()) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
  }
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
  // Drops only our reference; a queued response keeps its own.
  MHD_destroy_response(response);
  return queued;
}

}  // namespace tavelo::device
