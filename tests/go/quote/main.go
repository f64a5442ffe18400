// The differential test of the quoted form: the plugin's quoting (through
// quote_dump) against Go's strconv.Quote, the literal form Go itself reads,
// over strings built around what the quoting takes in bulk: runs of plain
// ASCII across the 4-, 8-, 16-, 32- and 64-byte edges of its scans, runs of
// two- and three-byte characters, each broken by a character that needs an
// escape or by bytes that start no character, at every place near an edge
// and at the ends; then random mixes of the same pieces.
//
//	quote -ours QUOTE_DUMP [-seeds N] [-seed S]
//
// The quoted form, the length counted for it and its width in characters
// must equal Go's. The
// characters used have the same general category in every Unicode version
// from 13.0 on, so the test holds whichever version each side's tables
// follow. Exits 1 on any mismatch.
package main

import (
	"bufio"
	"encoding/hex"
	"flag"
	"fmt"
	"io"
	"math/rand"
	"os"
	"os/exec"
	"strconv"
	"strings"
	"unicode/utf8"
)

// Pieces that need an escape: ASCII specials, characters that are not
// printable (space separators, format and control characters, private use,
// unassigned code points and noncharacters), and bytes at which no valid
// character starts: stray continuation bytes, overlong forms, surrogates,
// code points beyond U+10FFFF and sequences cut short.
var breakers = []string{
	"\"", "\\", "\n", "\t", "\a", "\x00", "\x01", "\x1f", "\x7f",
	"\u00a0", "\u00ad", "\u0085", "\u0378", "\u2028", "\u200b", "\u3000", "\ufeff", "\ue000", "\uffff",
	"\U000e0001", "\U0010ffff",
	"\xff", "\xfe", "\xf8", "\x80", "\xbf", "\xc0\xaf", "\xe0\x80\x80", "\xed\xa0\x80", "\xed\xbf\xbf",
	"\xf4\x90\x80\x80", "\xc3", "\xe4\xb8", "\xf0\x9f\x98",
}

// Printable characters beyond ASCII, of each encoded length.
var printables = []string{
	"é", "Ж", "Ω", "א", "٣", "\u0301", "中", "查", "用", "户", "한", "あ", "€", "\ufffd", "😀", "𠀀", "𝄞",
}

const plainASCII = "abcdefghijklmnopqrstuvwxyz0123456789 !#$%&'()*+,-./:;<=>?@[]^_`{|}~ABCDEFGHIJKLMNOPQRSTUVWXYZ"

func asciiRun(n, offset int) string {
	var b strings.Builder
	for k := 0; k < n; k++ {
		b.WriteByte(plainASCII[(offset+k)%len(plainASCII)])
	}
	return b.String()
}

// Places to break a run of n pieces: its ends, its middle, and each side of
// the scans' block edges.
func places(n int) []int {
	seen := map[int]bool{}
	var out []int
	for _, at := range []int{0, 1, 2, 3, 4, 5, n / 2, n - 3, n - 2, n - 1, n, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65} {
		if at >= 0 && at <= n && !seen[at] {
			seen[at] = true
			out = append(out, at)
		}
	}
	return out
}

// A run of n characters of the given encoded length, from a CJK or a
// Cyrillic block.
func charRun(n, width, offset int) string {
	var b strings.Builder
	for k := 0; k < n; k++ {
		if width == 3 {
			b.WriteRune(rune(0x4E00 + (offset+k*37)%0x51A6))
		} else {
			b.WriteRune(rune(0x0410 + (offset+k)%0x40))
		}
	}
	return b.String()
}

func structured() []string {
	pieces := append(append([]string{}, breakers...), printables...)
	var out []string
	for n := 0; n <= 130; n++ {
		run := asciiRun(n, n)
		out = append(out, run)
		for _, p := range pieces {
			for _, at := range places(n) {
				out = append(out, run[:at]+p+run[at:])
			}
		}
	}
	for _, width := range []int{2, 3} {
		for n := 1; n <= 24; n++ {
			for _, edge := range []int{0, 1, 5, 16} {
				head, tail := asciiRun(edge, n), asciiRun(edge%7, n+3)
				run := charRun(n, width, n)
				out = append(out, head+run+tail)
				for _, p := range append(append([]string{}, breakers...), "a", "😀") {
					for k := 0; k <= n; k++ {
						at := k * width
						out = append(out, head+run[:at]+p+run[at:]+tail)
					}
				}
			}
		}
	}
	return out
}

func random(r *rand.Rand) string {
	var b strings.Builder
	for pieces := 1 + r.Intn(12); pieces > 0; pieces-- {
		switch k := r.Intn(100); {
		case k < 35:
			b.WriteString(asciiRun(1+r.Intn(70), r.Intn(len(plainASCII))))
		case k < 55:
			b.WriteString(charRun(1+r.Intn(12), 3, r.Intn(0x51A6)))
		case k < 65:
			b.WriteString(charRun(1+r.Intn(12), 2, r.Intn(0x40)))
		case k < 85:
			b.WriteString(breakers[r.Intn(len(breakers))])
		case k < 95:
			b.WriteString(printables[r.Intn(len(printables))])
		default:
			b.WriteByte(byte(0x80 + r.Intn(0x80)))
		}
	}
	return b.String()
}

func main() {
	ours := flag.String("ours", "", "the quote_dump program")
	seeds := flag.Int("seeds", 20000, "random strings to compare after the structured ones")
	seed := flag.Int64("seed", 1, "the first random string's seed")
	flag.Parse()
	if *ours == "" || flag.NArg() != 0 {
		fmt.Fprintln(os.Stderr, "usage: quote -ours QUOTE_DUMP [-seeds N] [-seed S]")
		os.Exit(2)
	}
	inputs := structured()
	r := rand.New(rand.NewSource(*seed))
	for k := 0; k < *seeds; k++ {
		inputs = append(inputs, random(r))
	}

	cmd := exec.Command(*ours)
	cmd.Stderr = os.Stderr
	stdin, err := cmd.StdinPipe()
	check(err)
	stdout, err := cmd.StdoutPipe()
	check(err)
	check(cmd.Start())
	go func() {
		w := bufio.NewWriter(stdin)
		for _, s := range inputs {
			w.WriteString(hex.EncodeToString([]byte(s)))
			w.WriteByte('\n')
		}
		check(w.Flush())
		stdin.Close()
	}()

	lines := bufio.NewScanner(stdout)
	lines.Buffer(make([]byte, 1<<20), 1<<20)
	mismatches := 0
	k := 0
	for ; lines.Scan(); k++ {
		if k >= len(inputs) {
			fail("quote_dump printed more lines than it was given strings")
		}
		line := lines.Text()
		want := strconv.Quote(inputs[k])
		// The literal, its length and its width in characters, as a column
		// of gofmt's measures it.
		width := utf8.RuneCountInString(want)
		wantLine := fmt.Sprintf("%s %d %d", want, len(want), width)
		if line == wantLine {
			continue
		}
		if mismatches++; mismatches <= 10 {
			fmt.Printf("MISMATCH %x\n  want %s\n  got  %s\n", inputs[k], wantLine, line)
		}
	}
	check(lines.Err())
	io.Copy(io.Discard, stdout)
	if err := cmd.Wait(); err != nil {
		fail("quote_dump: " + err.Error())
	}
	if k != len(inputs) {
		fail(fmt.Sprintf("quote_dump printed %d lines for %d strings", k, len(inputs)))
	}
	fmt.Printf("quote: %d strings, %d mismatches\n", len(inputs), mismatches)
	if mismatches > 0 {
		os.Exit(1)
	}
}

func check(err error) {
	if err != nil {
		fail(err.Error())
	}
}

func fail(message string) {
	fmt.Fprintln(os.Stderr, "FAILED:", message)
	os.Exit(1)
}
