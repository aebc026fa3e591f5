package main

import (
	"bytes"
	"fmt"
	"io"
	"net"
	"net/http"
	"sort"
	"time"
)

var postFields = payload{"delete": int64(0), "insert": "a"}

// Like the desktop's HTTP client: a new connection per command, no proxy, a 5 s deadline for
// the whole exchange, redirects not followed.
func newClient() *http.Client {
	return &http.Client{
		Transport: &http.Transport{
			Proxy:             nil,
			DialContext:       (&net.Dialer{}).DialContext,
			DisableKeepAlives: true,
		},
		Timeout: 5 * time.Second,
		CheckRedirect: func(*http.Request, []*http.Request) error {
			return http.ErrUseLastResponse
		},
	}
}

// One whole command: key load, signing, the exchange. A reply that is not 2xx is an error.
func postOne(client *http.Client, url string) error {
	body, err := signedCommand("POST", "/input", postFields)
	if err != nil {
		return err
	}
	req, err := http.NewRequest("POST", url, bytes.NewReader(body))
	if err != nil {
		return err
	}
	req.Header.Set("Content-Type", "application/json;charset=UTF-8")
	resp, err := client.Do(req)
	if err != nil {
		return err
	}
	defer resp.Body.Close()
	text, _ := io.ReadAll(io.LimitReader(resp.Body, 1024))
	if resp.StatusCode < 200 || resp.StatusCode > 299 {
		return fmt.Errorf("device replied %s: %s", resp.Status, text)
	}
	return nil
}

func runPost(address string, count int) error {
	if count <= 0 {
		return fmt.Errorf("-n must be at least 1")
	}
	client := newClient()
	url := "http://" + address + "/input"
	micros := make([]float64, 0, count)
	for i := 0; i < count; i++ {
		start := time.Now()
		if err := postOne(client, url); err != nil {
			return fmt.Errorf("command %d of %d: %w", i+1, count, err)
		}
		micros = append(micros, float64(time.Since(start).Nanoseconds())/1e3)
	}
	sort.Float64s(micros)
	fmt.Printf("post n=%d p50_us=%.1f p99_us=%.1f max_us=%.1f\n", count, micros[len(micros)/2],
		micros[len(micros)*99/100], micros[len(micros)-1])
	return nil
}
