package main

import (
	"fmt"
	"time"
)

// The same payload as the C++ key bench signs.
var keySignFields = payload{"delete": int64(1), "insert": "你好"}

func runKeySign(count int, duration time.Duration) error {
	if count <= 0 && duration <= 0 {
		duration = time.Second
	}
	// Warm-up: the first calls fault in code and tables.
	for i := 0; i < 50; i++ {
		if _, err := signedCommand("POST", "/input", keySignFields); err != nil {
			return err
		}
	}
	start := time.Now()
	deadline := start.Add(duration)
	n := 0
	for count <= 0 || n < count {
		if _, err := signedCommand("POST", "/input", keySignFields); err != nil {
			return err
		}
		n++
		// Checking the clock every 64 operations keeps its cost out of the figure.
		if count <= 0 && n%64 == 0 && time.Now().After(deadline) {
			break
		}
	}
	elapsed := time.Since(start)
	fmt.Printf("keysign iterations=%d mean_us=%.2f\n", n,
		float64(elapsed.Nanoseconds())/1e3/float64(n))
	return nil
}
