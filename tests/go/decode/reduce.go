package main

import (
	"fmt"
	"os"
	"strings"
)

// reduce shrinks a mismatching document by dropping byte ranges, halving
// their size, as long as the two sides still disagree in the same way (the
// same reason for the same class of Go's result), and prints the result.
func reduce(args []string) int {
	if len(args) != 2 {
		usage()
	}
	o, err := startOurs(args[0])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		return 1
	}
	defer func() { _ = o.close() }()
	doc, err := os.ReadFile(args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		return 1
	}
	verdict := func(d []byte) string {
		want := decodeGo(d)
		results, err := o.decode(d)
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		for _, r := range results {
			if _, why := compare(d, want, r.dump); why != "" {
				// Without its details, which name bytes of this document.
				why, _, _ = strings.Cut(why, ":")
				why, _, _ = strings.Cut(why, " (")
				return want.class + " " + why
			}
		}
		return ""
	}
	target := verdict(doc)
	if target == "" {
		fmt.Fprintln(os.Stderr, "reduce: the document does not mismatch")
		return 1
	}
	for size := len(doc) / 2; size >= 1; size /= 2 {
		for at := 0; at+size <= len(doc); {
			cut := append(append([]byte{}, doc[:at]...), doc[at+size:]...)
			if verdict(cut) == target {
				doc = cut
			} else {
				at += size
			}
		}
	}
	os.Stdout.Write(doc)
	return 0
}
