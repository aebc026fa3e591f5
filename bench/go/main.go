// The desktop's per-command work written with Go's standard library, to compare costs:
//
//	gobench keysign [-n COUNT | -time DURATION]   key load + signed body, mean µs per op
//	gobench post [-n COUNT] HOST:PORT             signed POST /input, a new connection each
package main

import (
	"flag"
	"fmt"
	"os"
)

func usage() {
	fmt.Fprintln(os.Stderr, "usage: gobench keysign [-n COUNT | -time DURATION]")
	fmt.Fprintln(os.Stderr, "       gobench post [-n COUNT] HOST:PORT")
	os.Exit(2)
}

func main() {
	if len(os.Args) < 2 {
		usage()
	}
	flags := flag.NewFlagSet(os.Args[1], flag.ExitOnError)
	var err error
	switch os.Args[1] {
	case "keysign":
		count := flags.Int("n", 0, "iterations (0: run for -time)")
		duration := flags.Duration("time", 0, "how long to run when -n is 0 (default 1s)")
		flags.Parse(os.Args[2:])
		err = runKeySign(*count, *duration)
	case "post":
		count := flags.Int("n", 2000, "commands to send")
		flags.Parse(os.Args[2:])
		if flags.NArg() != 1 {
			usage()
		}
		err = runPost(flags.Arg(0), *count)
	default:
		usage()
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, "gobench:", err)
		os.Exit(1)
	}
}
