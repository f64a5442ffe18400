package main

import (
	"bytes"
	"encoding/json"
	"fmt"
	"math/rand"
	"strconv"
	"strings"
)

// Pieces of names, each with the bytes it takes quoted: printable ASCII,
// ASCII that is escaped, printable characters of two to four bytes (one
// character wide each), and characters escaped as \u or \U. Their general
// categories are the same in every Unicode version from 13.0 on.
var (
	asciiPieces = append(strings.Split("a b c x y z A Q Z 0 7 _ - . / : ~ ! # $ % & ' ( ) * + , ; < = > ? @ [ ] ^ ` { | }", " "), " ")
	multiBytes  = []string{"é", "Ж", "Ω", "א", "\u0301", "中", "查", "用", "户", "한", "€", "\ufffd", "😀", "𝄞", "𠀀"}
	escapes     = []string{"\"", "\\", "\n", "\t", "\r", "\a", "\x00", "\x01", "\x1f", "\x7f",
		"\u00a0", "\u00ad", "\u2028", "\u200b", "\u3000", "\ufeff", "\ue000", "\U000e0001", "\U0010ffff"}
)

// quotedSize is what a string takes as a Go literal, quotes included.
func quotedSize(s string) int { return len(strconv.Quote(s)) }

// Key sizes as quoted, rich in pairs that stand exactly at the ratio 2.5
// (20 and 50, 48 and 120, 400 and 1000...) or 0.4, and around the 40 bytes
// below which two keys always align.
var palette = []int{3, 4, 5, 8, 10, 12, 16, 20, 24, 25, 30, 38, 39, 40, 41, 42, 48, 50, 60, 64, 95, 100, 101, 120, 160, 250, 400, 1000}

type style int

const (
	plain style = iota
	multiByte
	escaped
	mixed
)

// name builds a string of exactly size bytes quoted, starting with prefix.
func name(rng *rand.Rand, prefix string, size int, st style) string {
	var b strings.Builder
	b.WriteString(prefix)
	left := size - quotedSize(prefix)
	for left > 0 {
		var pool []string
		switch st {
		case plain:
			pool = asciiPieces
		case multiByte:
			pool = multiBytes
		case escaped:
			pool = escapes
		default:
			pool = [][]string{asciiPieces, multiBytes, escapes}[rng.Intn(3)]
		}
		piece := pool[rng.Intn(len(pool))]
		if n := quotedSize(piece) - 2; n <= left {
			b.WriteString(piece)
			left -= n
		} else if rng.Intn(4) == 0 {
			// Too big for what is left: end on plain ASCII.
			b.WriteString(strings.Repeat("k", left))
			left = 0
		}
	}
	return b.String()
}

// Prefixes that keep a map's entries in the order they were made: the map
// is written in ascending byte order.
const order = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"

type field struct{ name, code string }

func codeFor(rng *rand.Rand) string {
	switch rng.Intn(6) {
	case 0:
		return "api:字段:" + strconv.Itoa(rng.Intn(50))
	case 1:
		return "api:f:" + strings.Repeat("long", 1+rng.Intn(30))
	default:
		return "api:f:" + strconv.Itoa(rng.Intn(1000))
	}
}

// fields makes one type's perm-tagged fields in one of several shapes.
func fields(rng *rand.Rand) []field {
	var out []field
	ordered := func(sizes []int) {
		for i, size := range sizes {
			if size < 3 {
				size = 3
			}
			out = append(out, field{name(rng, order[i%len(order):i%len(order)+1], size, style(rng.Intn(4))), codeFor(rng)})
		}
	}
	switch k := rng.Intn(20); {
	case k < 7: // a run of palette sizes in the order made
		sizes := make([]int, 2+rng.Intn(8))
		for i := range sizes {
			sizes[i] = palette[rng.Intn(len(palette))]
		}
		ordered(sizes)
	case k < 9: // very short next to very long
		var sizes []int
		for i := 0; i < 2+rng.Intn(5); i++ {
			if i%2 == 0 {
				sizes = append(sizes, 3+rng.Intn(3))
			} else {
				sizes = append(sizes, 100+rng.Intn(3000))
			}
		}
		ordered(sizes)
	case k < 11: // a long column of palette sizes
		sizes := make([]int, 20+rng.Intn(40))
		for i := range sizes {
			sizes[i] = palette[rng.Intn(len(palette))]
		}
		ordered(sizes)
	case k < 12: // one field
		out = append(out, field{name(rng, "", 2+rng.Intn(60), style(rng.Intn(4))), codeFor(rng)})
	case k < 13 && rng.Intn(3) == 0: // a line at gofmt's limit of a million bytes
		pair := 1000000 - 1 + rng.Intn(3)
		code := "api:" + strings.Repeat("c", pair-len(`"1bb": `)-2-4)
		out = append(out, field{"0a", "api:a"}, field{"1bb", code}, field{"2ccc", "api:c"})
		if rng.Intn(2) == 0 {
			// And a key that alone nearly fills a line, or overfills it.
			long := []int{999980, 999996, 1000005}[rng.Intn(3)]
			out = append(out, field{"3" + strings.Repeat("k", long), "x"}, field{"4d", "api:d"})
		}
	default: // names of every kind, in the order their bytes sort in
		for i := 0; i < 1+rng.Intn(15); i++ {
			out = append(out, field{name(rng, "", 2+rng.Intn(80), style(rng.Intn(4))), codeFor(rng)})
		}
	}
	return out
}

type member struct {
	Name string
	Tag  string
}

type typeDef struct {
	RawName string
	Members []member
}

type atDoc struct {
	Properties map[string]string
}

type route struct {
	Method       string
	Path         string
	Handler      string
	RequestType  *typeDef
	ResponseType *typeDef
	AtDoc        atDoc
}

func typeOf(rng *rand.Rand, n int) *typeDef {
	if rng.Intn(4) == 0 {
		return nil
	}
	t := &typeDef{RawName: fmt.Sprintf("T%d", n)}
	for _, f := range fields(rng) {
		t.Members = append(t.Members, member{Name: f.name, Tag: "`perm:\"" + f.code + "\"`"})
	}
	return t
}

var methods = []string{"get", "post", "Put", "dElete", "patch", "获取", "m\x01", "GET"}

// generate writes the description of seed: a few routes, most protected,
// with hostile paths and perm-tagged fields.
func generate(seed int64) []byte {
	rng := rand.New(rand.NewSource(seed))
	var routes []route
	for i := 0; i < 1+rng.Intn(4); i++ {
		r := route{
			Method:  methods[rng.Intn(len(methods))],
			Path:    "/" + name(rng, order[i:i+1], 3+rng.Intn(40), style(rng.Intn(4))),
			Handler: fmt.Sprintf("H%d", i),
			AtDoc:   atDoc{Properties: map[string]string{}},
		}
		if rng.Intn(5) > 0 {
			r.AtDoc.Properties["perm"] = fmt.Sprintf("api:r:%d", i)
		}
		r.RequestType = typeOf(rng, 2*i)
		r.ResponseType = typeOf(rng, 2*i+1)
		routes = append(routes, r)
	}
	doc := map[string]any{
		"Dir": "out",
		"Api": map[string]any{
			"Service": map[string]any{
				"Groups": []any{map[string]any{"Routes": routes}},
			},
		},
	}
	var b bytes.Buffer
	enc := json.NewEncoder(&b)
	enc.SetEscapeHTML(false)
	if err := enc.Encode(doc); err != nil {
		panic(err)
	}
	return b.Bytes()
}
