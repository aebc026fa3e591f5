package main

// The setting's masked chunks back into the key text, and the key text into a P-256 key.

import (
	"bytes"
	"crypto/ecdsa"
	"crypto/elliptic"
	"encoding/base64"
	"errors"
	"fmt"
	"math/big"
)

const (
	settingHeader = "tavelo-signing-key v1"
	keyMask       = "TaveloKbdMask-2026-v1"
)

var errDamaged = errors.New("signing key setting is damaged")

func hexValue(c byte) int {
	switch {
	case c >= '0' && c <= '9':
		return int(c - '0')
	case c >= 'a' && c <= 'f':
		return int(c-'a') + 10
	}
	return -1
}

// One header line, then one line of lowercase hex per masked chunk; empty lines are skipped.
func decodeChunks(text []byte) ([][]byte, error) {
	if !bytes.HasPrefix(text, []byte(settingHeader)) {
		return nil, errDamaged
	}
	text = text[len(settingHeader):]
	var chunks [][]byte
	for len(text) > 0 {
		if text[0] != '\n' {
			return nil, errDamaged
		}
		text = text[1:]
		end := bytes.IndexByte(text, '\n')
		line := text
		if end >= 0 {
			line, text = text[:end], text[end:]
		} else {
			text = nil
		}
		if len(line) == 0 {
			continue
		}
		if len(line)%2 != 0 {
			return nil, errDamaged
		}
		chunk := make([]byte, 0, len(line)/2)
		for i := 0; i < len(line); i += 2 {
			hi, lo := hexValue(line[i]), hexValue(line[i+1])
			if hi < 0 || lo < 0 {
				return nil, errDamaged
			}
			chunk = append(chunk, byte(hi*16+lo))
		}
		chunks = append(chunks, chunk)
	}
	if len(chunks) == 0 {
		return nil, errDamaged
	}
	return chunks, nil
}

// The mask's position runs on across chunk boundaries.
func unmaskChunks(chunks [][]byte) []byte {
	var out []byte
	counter := 0
	for _, chunk := range chunks {
		for _, b := range chunk {
			out = append(out, b^keyMask[counter%len(keyMask)])
			counter++
		}
	}
	return out
}

func parsePrivateKeyText(text []byte) (*ecdsa.PrivateKey, error) {
	scalar := make([]byte, base64.StdEncoding.DecodedLen(len(text)))
	n, err := base64.StdEncoding.Strict().Decode(scalar, text)
	if err != nil {
		return nil, fmt.Errorf("key text: %w", err)
	}
	if n != 32 {
		return nil, fmt.Errorf("key text decodes to %d bytes, not 32", n)
	}
	curve := elliptic.P256()
	d := new(big.Int).SetBytes(scalar[:32])
	if d.Sign() == 0 || d.Cmp(curve.Params().N) >= 0 {
		return nil, errors.New("key text is not a valid P-256 scalar")
	}
	key := &ecdsa.PrivateKey{D: d}
	key.PublicKey.Curve = curve
	key.PublicKey.X, key.PublicKey.Y = curve.ScalarBaseMult(scalar[:32])
	for i := range scalar {
		scalar[i] = 0
	}
	return key, nil
}

// The whole key path of one command: read the setting, decode, build the key.
func loadSigningKey() (*ecdsa.PrivateKey, error) {
	path, err := signingKeyPath()
	if err != nil {
		return nil, err
	}
	stored, err := readPrivateFile(path)
	if err != nil {
		return nil, err
	}
	chunks, err := decodeChunks(stored)
	if err != nil {
		return nil, fmt.Errorf("%s: %w", path, err)
	}
	text := unmaskChunks(chunks)
	key, err := parsePrivateKeyText(text)
	for i := range text {
		text[i] = 0
	}
	return key, err
}
