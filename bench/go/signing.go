package main

// Signed command bodies as the device's verifier rebuilds them: keyId, ts and nonce join the
// payload, the canonical body's SHA-256 and the request line make eight signed lines, and the
// ASN.1 ECDSA signature goes in "sig".

import (
	"crypto/ecdsa"
	"crypto/rand"
	"crypto/sha256"
	"encoding/base64"
	"encoding/hex"
	"encoding/json"
	"os"
	"sort"
	"strconv"
	"strings"
	"time"
)

const (
	signatureScheme = "tavelo-desktop-sign-v1"
	applicationID   = "com.tavelo.keyboard"
	defaultKeyID    = "desktop-v1"
)

// A field holds a string or an int64, like the desktop's payload.
type payload map[string]any

func keyID() string {
	// Unicode white space, as the desktop trims it.
	if v := strings.TrimSpace(os.Getenv("TAVELO_KEY_ID")); v != "" {
		return v
	}
	return defaultKeyID
}

func randomNonce() (string, error) {
	var b [16]byte
	if _, err := rand.Read(b[:]); err != nil {
		return "", err
	}
	return hex.EncodeToString(b[:]), nil
}

// name=base64(value) in ascending byte order of the names, joined by '&'; sig is left out.
func canonicalBody(body payload) string {
	names := make([]string, 0, len(body))
	for name := range body {
		if name != "sig" {
			names = append(names, name)
		}
	}
	sort.Strings(names)
	var out strings.Builder
	for i, name := range names {
		if i > 0 {
			out.WriteByte('&')
		}
		out.WriteString(name)
		out.WriteByte('=')
		switch v := body[name].(type) {
		case string:
			out.WriteString(base64.StdEncoding.EncodeToString([]byte(v)))
		case int64:
			out.WriteString(base64.StdEncoding.EncodeToString([]byte(strconv.FormatInt(v, 10))))
		}
	}
	return out.String()
}

func signedBody(key *ecdsa.PrivateKey, method, path string, fields payload) (payload, error) {
	body := make(payload, len(fields)+4)
	for name, v := range fields {
		body[name] = v
	}
	id := keyID()
	ts := strconv.FormatInt(time.Now().Unix(), 10)
	nonce, err := randomNonce()
	if err != nil {
		return nil, err
	}
	body["keyId"] = id
	body["ts"] = ts
	body["nonce"] = nonce
	bodyHash := sha256.Sum256([]byte(canonicalBody(body)))
	input := strings.Join([]string{signatureScheme, applicationID, id, method, path, ts, nonce,
		hex.EncodeToString(bodyHash[:])}, "\n")
	digest := sha256.Sum256([]byte(input))
	sig, err := ecdsa.SignASN1(rand.Reader, key, digest[:])
	if err != nil {
		return nil, err
	}
	body["sig"] = base64.StdEncoding.EncodeToString(sig)
	return body, nil
}

// encoding/json writes map keys in ascending order and escapes <, >, &, U+2028 and U+2029 as
// the desktop's writer does.
func serialise(body payload) ([]byte, error) {
	return json.Marshal(map[string]any(body))
}

// One command's whole signing work: key from the setting, signed body, JSON.
func signedCommand(method, path string, fields payload) ([]byte, error) {
	key, err := loadSigningKey()
	if err != nil {
		return nil, err
	}
	body, err := signedBody(key, method, path, fields)
	if err != nil {
		return nil, err
	}
	return serialise(body)
}
