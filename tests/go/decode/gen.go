package main

import (
	"math/rand"
	"strings"
)

// A generator of plugin inputs aimed at the reader's boundaries: the 64-byte
// block, the index's batch (32 blocks) and what it keeps (two batches), the
// window (256 KiB), the read-ahead's reads and ring (128 and 512 KiB). Each
// document comes from one seed alone, so a seed replays its document.

const (
	kBlock  = 64
	kBatch  = 32 * kBlock
	kKept   = 2 * kBatch
	kRead   = 128 << 10
	kWindow = 256 << 10
	kRing   = 512 << 10
)

type gen struct {
	r *rand.Rand
	b []byte
	// Set for the malformed family: at most one fault is placed.
	faulty    bool
	faultDone bool
	big       bool // strings and numbers may reach the window and ring sizes
}

func (g *gen) chance(p float64) bool { return g.r.Float64() < p }
func (g *gen) pick(n int) int        { return g.r.Intn(n) }
func (g *gen) emit(s string)         { g.b = append(g.b, s...) }

// fault says whether to place the document's one fault here.
func (g *gen) fault(p float64) bool {
	if !g.faulty || g.faultDone || !g.chance(p) {
		return false
	}
	g.faultDone = true
	return true
}

// A length near a boundary that matters to the reader.
func (g *gen) length(max int) int {
	var n int
	switch g.pick(8) {
	case 0, 1:
		n = 1 + g.pick(20)
	case 2:
		n = 1 + g.pick(300)
	case 3:
		n = kBlock*(1+g.pick(8)) + g.pick(9) - 4
	case 4:
		n = 300 + g.pick(200)
	case 5:
		n = 1000 + g.pick(4000)
	default:
		if !g.big {
			n = 1 + g.pick(600)
			break
		}
		sizes := []int{kBatch, kKept, kRead, kWindow, kRing, kKept * 2}
		n = sizes[g.pick(len(sizes))] + g.pick(600) - 300
	}
	if n < 1 {
		n = 1
	}
	if n > max {
		n = 1 + g.pick(max)
	}
	return n
}

// White space between tokens: mostly none, now and then a few bytes, and
// rarely a run long enough to leave the index or the window behind.
func (g *gen) ws() {
	switch {
	case g.chance(0.75):
	case g.chance(0.97):
		for n := 1 + g.pick(4); n > 0; n-- {
			g.b = append(g.b, " \t\n\r"[g.pick(4)])
		}
	default:
		n := g.length(kWindow + 1000)
		g.b = append(g.b, strings.Repeat(" ", n)...)
	}
}

var (
	escapes = []string{`\"`, `\\`, `\/`, `\b`, `\f`, `\n`, `\r`, `\t`, `\u0041`, `\u00e9`, `\u4e2d`,
		`\ud83d\ude00`, `\uD834\uDD1E`, `\ud800`, `\udc00`, `\ud800\u0041`, `\ud800\ud800`, `\udbff\udfff`,
		`\udc00\ud800`, `\u0000`, `\u001f`, `\ufffd`, `\u017f`, `\u212a`}
	multibyte = []string{"é", "中", "😀", "\u07ff", "\u0800", "\uffff", "\U00010000", "\U0010ffff",
		"ſ", "\u212a", "\ufffd", "\u0130", "ß"}
	invalidUtf8 = []string{"\xff", "\x80", "\xbf", "\xe4\xb8", "\xc0\x80", "\xc1\xbf", "\xed\xa0\x80",
		"\xed\xbf\xbf", "\xf4\x90\x80\x80", "\xf0\x9f\x98", "\xf5\x80\x80\x80", "\xe0\x80\x80",
		"\xf0\x80\x80\x80", "\xc2", "\xe4\xb8\xe4\xb8\xad", "\xf8\x88\x80\x80\x80", "\xfe"}
	badEscapes = []string{`\q`, `\u12G4`, `\u12`, `\U0041`, `\x41`, `\`, `\'`, `\0`}
	filler     = strings.Repeat("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_/:.", 64)
)

// The body of a string of about n bytes, starting at offset at of the
// document: filler with special pieces, many of them placed so that they
// start a few bytes before or after a block boundary (or a larger one).
func (g *gen) body(n, at int, pieces bool) string {
	var s []byte
	density := []float64{0, 0.02, 0.1, 0.5}[g.pick(4)]
	if !pieces {
		density = 0
	}
	for len(s) < n {
		if !g.chance(density) || len(s)+12 > n {
			k := 1 + g.pick(64)
			if g.chance(0.1) {
				k = 1 + g.pick(4096)
			}
			if k > n-len(s) {
				k = n - len(s)
			}
			for k > 0 {
				c := k
				if c > len(filler) {
					c = len(filler)
				}
				s = append(s, filler[:c]...)
				k -= c
			}
			continue
		}
		if g.chance(0.6) {
			// Up to the next boundary, give or take a few bytes.
			unit := kBlock
			if g.chance(0.1) {
				unit = []int{kBatch, kKept, kRead, kWindow, kRing}[g.pick(5)]
			}
			pos := at + len(s)
			target := (pos/unit+1)*unit + g.pick(9) - 6
			if pad := target - pos; pad > 0 && len(s)+pad+12 <= n {
				s = append(s, strings.Repeat("p", pad)...)
			}
		}
		switch g.pick(7) {
		case 0, 1:
			s = append(s, escapes[g.pick(len(escapes))]...)
		case 2, 3:
			s = append(s, multibyte[g.pick(len(multibyte))]...)
		case 4, 5:
			s = append(s, invalidUtf8[g.pick(len(invalidUtf8))]...)
		default:
			if g.fault(0.05) {
				if g.chance(0.5) {
					s = append(s, "\x00\x01\x09\x0a\x0d\x1f"[g.pick(6)])
				} else {
					s = append(s, badEscapes[g.pick(len(badEscapes))]...)
				}
			} else {
				s = append(s, '\x7f')
			}
		}
	}
	return string(s)
}

// A string value; long ones are rare unless the document is meant to be big.
func (g *gen) str(long bool) {
	n := 1 + g.pick(12)
	if g.chance(0.05) {
		n = 0
	} else if long || g.chance(0.15) {
		n = g.length(3 * kWindow)
	}
	g.emit(`"`)
	g.emit(g.body(n, len(g.b), true))
	if !g.fault(0.002) {
		g.emit(`"`)
	}
}

// A number of about n digits in one of JSON's forms, or a malformed one.
func (g *gen) number(n int) {
	if g.fault(0.05) {
		g.emit([]string{"01", "1.", "-", "1e", "1e+", ".5", "+1", "1.e3", "-01", "00", "0x1", "1e5.",
			"--1", "-.5", "1.5.5", "1ee5", "Infinity", "NaN", "-a"}[g.pick(19)])
		return
	}
	if g.chance(0.2) {
		g.emit("-")
	}
	digits := func(k int, lead bool) {
		if k < 1 {
			k = 1
		}
		d := make([]byte, k)
		for i := range d {
			d[i] = byte('0' + g.pick(10))
		}
		if lead && k > 1 && d[0] == '0' {
			d[0] = '1' + byte(g.pick(9))
		}
		g.b = append(g.b, d...)
	}
	switch g.pick(4) {
	case 0, 1:
		if n == 1 && g.chance(0.3) {
			g.emit("0")
		} else {
			digits(n, true)
		}
	case 2:
		i := 1 + g.pick(n)
		if g.chance(0.3) {
			g.emit("0")
		} else {
			digits(i, true)
		}
		g.emit(".")
		digits(n-i, false)
	default:
		i := 1 + g.pick(n)
		digits(i, true)
		if g.chance(0.5) {
			g.emit(".")
			digits(1+g.pick(3), false)
		}
		g.emit([]string{"e", "E", "e+", "e-", "E+", "E-"}[g.pick(6)])
		digits(n-i, false)
	}
}

// How a field's key is spelled: exactly, in another letter case, with the
// long s for an s, with an escaped letter, or a near miss that matches no
// field (then the value is skipped).
func (g *gen) spell(name string) string {
	switch r := g.pick(20); {
	case r < 14:
		return name
	case r < 16:
		b := []byte(name)
		for i := range b {
			if g.chance(0.5) {
				b[i] ^= 0x20
			}
		}
		return string(b)
	case r < 17:
		if i := strings.IndexAny(name, "sS"); i >= 0 {
			return name[:i] + []string{"ſ", `\u017f`, `\u017F`}[g.pick(3)] + name[i+1:]
		}
		return name
	case r < 18:
		i := g.pick(len(name))
		c := name[i]
		if g.chance(0.5) {
			c ^= 0x20
		}
		return name[:i] + `\u00` + "0123456789abcdef"[c>>4:c>>4+1] + "0123456789ABCDEF"[c&15:c&15+1] + name[i+1:]
	default:
		// Near misses: other keys.
		i := g.pick(len(name))
		switch g.pick(6) {
		case 0:
			return name + " "
		case 1:
			return name[:len(name)-1]
		case 2:
			return name + "s"
		case 3:
			return name[:i] + "\u0130" + name[i+1:] // dotted capital I: no simple folding to ASCII
		case 4:
			return name[:i] + "\u212a" + name[i+1:] // Kelvin sign: folds to k only
		default:
			return name[:i] + "\xff" + name[i+1:]
		}
	}
}

func (g *gen) key(spelled string) {
	g.ws()
	g.emit(`"` + spelled + `"`)
	g.ws()
	if g.fault(0.003) {
		return
	}
	g.emit(":")
	g.ws()
}

// A value the plugin skips: any JSON, nested a little.
func (g *gen) junk(depth int) {
	switch r := g.pick(10); {
	case r < 3:
		g.number(g.length(5000))
	case r < 5:
		g.str(false)
	case r < 6:
		g.emit([]string{"true", "false", "null"}[g.pick(3)])
		if g.fault(0.02) {
			g.b = g.b[:len(g.b)-1-g.pick(2)]
		}
	case r < 8 && depth < 4:
		g.emit("[")
		for i, n := 0, g.pick(4); i < n; i++ {
			if i > 0 {
				g.emit(",")
			}
			g.ws()
			g.junk(depth + 1)
			g.ws()
		}
		if g.fault(0.01) {
			g.emit(",")
		}
		g.emit("]")
	case depth < 4:
		g.emit("{")
		for i, n := 0, g.pick(4); i < n; i++ {
			if i > 0 {
				g.emit(",")
			}
			g.key(g.unknownKey())
			g.junk(depth + 1)
		}
		g.emit("}")
	default:
		g.emit("null")
	}
}

var knownNames = []string{"Api", "ApiFilePath", "Style", "Dir", "Types", "Service", "Name", "Groups",
	"Routes", "Method", "Path", "Handler", "RequestType", "ResponseType", "AtDoc", "Properties", "Text",
	"RawName", "Members", "Tag"}

// A key for a skipped member: any word, a field name of another record
// (which is another key here), or a long string.
func (g *gen) unknownKey() string {
	switch g.pick(6) {
	case 0:
		return knownNames[g.pick(len(knownNames))] + "X"
	case 1:
		return g.body(g.length(2000), len(g.b)+1, true)
	default:
		return []string{"Z", "Doc", "Docs", "Annotation", "Comment", "Extra", "Q", "x"}[g.pick(8)]
	}
}

// A value of the wrong kind for a field, as a fault.
func (g *gen) wrongKind(want string) bool {
	if !g.fault(0.01) {
		return false
	}
	kinds := map[string][]string{
		"string": {"1", "true", "{}", "[]", `{"a":"b"}`, `["x"]`, "-0.5e3"},
		"object": {"1", "true", `"x"`, "[]", "[{}]"},
		"array":  {"1", "false", `"x"`, "{}", `{"0":{}}`},
	}[want]
	g.emit(kinds[g.pick(len(kinds))])
	return true
}

type member struct {
	name  string
	value func()
}

// An object of the model: its fields in any order, some left out, skipped
// members between them, and maybe some keys repeated.
func (g *gen) object(fields []member) {
	if g.wrongKind("object") {
		return
	}
	if g.chance(0.03) {
		g.emit("null")
		return
	}
	g.emit("{")
	var list []member
	for _, f := range fields {
		if g.chance(0.9) {
			list = append(list, f)
		}
	}
	if len(list) > 0 && g.chance(0.05) {
		// Keys repeated, some more than twice, in any object: a list decoded
		// again merges into the earlier one, and a third time may show what
		// Go keeps in a slice's spare capacity (see spare.go).
		for _, i := range g.r.Perm(len(list))[:1+g.pick(len(list))] {
			for n := 1 + g.pick(3); n > 0; n-- {
				list = append(list, list[i])
			}
		}
	}
	for i := 0; i < 1+g.pick(3); i++ {
		if g.chance(0.3) {
			list = append(list, member{})
		}
	}
	g.r.Shuffle(len(list), func(i, j int) { list[i], list[j] = list[j], list[i] })
	for i, f := range list {
		if i > 0 && !g.fault(0.002) {
			g.emit(",")
		}
		if f.value == nil {
			g.key(g.unknownKey())
			g.junk(0)
		} else {
			g.key(g.spell(f.name))
			f.value()
		}
		g.ws()
	}
	if g.fault(0.003) {
		g.emit(",")
	}
	if !g.fault(0.002) {
		g.emit("}")
	}
}

func (g *gen) list(n int, element func()) {
	if g.wrongKind("array") {
		return
	}
	if g.chance(0.03) {
		g.emit("null")
		return
	}
	g.emit("[")
	for i := 0; i < n; i++ {
		if i > 0 {
			g.emit(",")
		}
		g.ws()
		if g.chance(0.02) {
			g.emit("null")
		} else {
			element()
		}
		g.ws()
	}
	g.emit("]")
}

func (g *gen) text() func() {
	return func() {
		if g.wrongKind("string") {
			return
		}
		if g.chance(0.05) {
			g.emit("null")
			return
		}
		g.str(false)
	}
}

func (g *gen) typeDef() {
	g.object([]member{
		{"RawName", g.text()},
		{"Members", func() {
			g.list(g.pick(4), func() { g.object([]member{{"Name", g.text()}, {"Tag", g.tag}}) })
		}},
	})
}

// A member tag, often with the keys collection looks for.
func (g *gen) tag() {
	if g.wrongKind("string") {
		return
	}
	if g.chance(0.4) {
		g.emit(`"` + []string{"`json:\\\"id\\\" perm:\\\"api:u:id\\\"`", `json:\"a,omitempty\" perm:\"api:a\"`,
			`perm:\"\"`, `form:\"x\"`}[g.pick(4)] + `"`)
		return
	}
	if g.chance(0.3) {
		// Generated text inside and around the json and perm values, which
		// are all that is kept of a tag.
		n := 1 + g.pick(12)
		if g.chance(0.15) {
			n = g.length(3 * kWindow)
		}
		g.emit(`"` + []string{"`", "", "``"}[g.pick(3)] + `json:\"`)
		g.emit(g.body(1+g.pick(8), len(g.b), true))
		g.emit(`\" perm:\"`)
		g.emit(g.body(n, len(g.b), true))
		g.emit(`\"` + []string{"`", "", " x"}[g.pick(3)] + `"`)
		return
	}
	g.str(false)
}

func (g *gen) properties() {
	if g.wrongKind("object") {
		return
	}
	if g.chance(0.05) {
		g.emit("null")
		return
	}
	g.emit("{")
	for i, n := 0, g.pick(5); i < n; i++ {
		if i > 0 {
			g.emit(",")
		}
		switch g.pick(5) {
		case 0, 1:
			g.key([]string{"perm", "summary", "Perm", "perm ", "summary", `p\u0065rm`, `summar\u0079`, "perm\xff", "public", "Public"}[g.pick(10)])
		default:
			g.ws()
			g.str(false)
			g.ws()
			g.emit(":")
			g.ws()
		}
		switch {
		case g.wrongKind("string"):
		case g.chance(0.1):
			g.emit("null")
		case g.chance(0.5):
			g.emit(`"api:` + []string{"user:read", "b:read", "order:export", "x"}[g.pick(4)] + `"`)
		default:
			g.str(false)
		}
		g.ws()
	}
	g.emit("}")
}

func (g *gen) route() {
	g.object([]member{
		{"Method", g.text()},
		{"Path", g.text()},
		{"Handler", g.text()},
		{"RequestType", g.typeDef},
		{"ResponseType", g.typeDef},
		{"AtDoc", func() { g.object([]member{{"Properties", g.properties}, {"Text", g.text()}}) }},
	})
}

func (g *gen) api(routes int) {
	g.object([]member{
		{"Types", func() { g.list(g.pick(3), g.typeDef) }},
		{"Service", func() {
			g.object([]member{
				{"Name", g.text()},
				{"Groups", func() {
					g.list(1+g.pick(3), func() {
						g.object([]member{{"Routes", func() { g.list(g.pick(routes+1), g.route) }}})
					})
				}},
			})
		}},
	})
}

func (g *gen) document(routes int) {
	g.object([]member{
		{"Api", func() { g.api(routes) }},
		{"ApiFilePath", g.text()},
		{"Style", g.text()},
		{"Dir", g.text()},
	})
}

// The shape of the known fault: kept keys of a route after a long number in
// a skipped member (or a long string, or white space), at any leading offset.
func (g *gen) afterLongToken() {
	// Now and then past what the index keeps, the window or the ring.
	g.big = g.chance(0.3)
	g.emit(`{"Api":{"Service":{"Groups":[{"Routes":[{"AtDoc":{"Properties":{"perm":"api:b:read"}},`)
	switch g.pick(6) {
	case 0:
		// A number in a slot that is read: a kind fault, held whole while checked.
		g.emit(`"Handler":`)
		g.number(g.length(5000))
	case 1:
		g.emit(`"Z":"`)
		g.emit(g.body(g.length(3*kWindow), len(g.b), g.chance(0.5)))
		g.emit(`"`)
	case 2:
		g.emit(`"Path":"`)
		g.emit(g.body(g.length(3*kWindow), len(g.b), g.chance(0.5)))
		g.emit(`"`)
	default:
		g.emit(`"Z":`)
		n := 300 + g.pick(200)
		if g.chance(0.4) {
			n = g.length(70000)
		}
		g.number(n)
	}
	g.ws()
	g.emit(`,"Handler":"H2","Method":"get","Path":"/b","` + strings.Repeat("Q", g.pick(80)) + `":1}]}]}}}`)
}

// Nesting around the bound, in a skipped member below a few levels of the model.
func (g *gen) deep() {
	depth := 10000 - 6 + g.pick(12)
	g.emit(`{"Api":{"Service":{"Groups":[{"Routes":[{"Method":"m","Z":`)
	open, close := "[", "]"
	if g.chance(0.5) {
		open, close = `{"a":`, "}"
	}
	g.emit(strings.Repeat(open, depth-5) + "1" + strings.Repeat(close, depth-5))
	g.emit(`,"Path":"/p"}]}]}}}`)
}

// generate returns the document of one seed.
func generate(seed int64) []byte {
	g := &gen{r: rand.New(rand.NewSource(seed))}
	lead := g.pick(kBlock)
	for i := 0; i < lead; i++ {
		g.b = append(g.b, " \t\n\r"[g.pick(4)])
	}
	switch f := g.pick(20); {
	case f < 6:
		g.afterLongToken()
	case f < 12:
		g.document(3)
	case f < 13:
		g.big = true
		g.document(2)
	case f < 14:
		// Long lists: past the room reserved at once and the size kept spare.
		g.document(100 + g.pick(700))
	case f < 15:
		if g.chance(0.5) {
			g.deep()
			break
		}
		// Other documents: not an object, empty, a byte-order mark, two values.
		g.emit([]string{"null", "[]", `"x"`, "1", "true", "{}", "", "\xef\xbb\xbf{}", "{} {}", "{}}",
			"[{}]", `{"Api":{}}`, `{"Api":null}`, `{"aPI":{},"Api":null}`, "\x00", "{\"Api\":{}", `{"Api":{}} x`,
			`{"Api":{}}]`, `{"":{}}`}[g.pick(19)])
	default:
		g.faulty = true
		g.document(3)
	}
	g.ws()
	if g.faulty && !g.faultDone {
		// Cut short, or followed by more than white space.
		switch g.pick(3) {
		case 0:
			g.b = g.b[:g.pick(len(g.b))]
		case 1:
			g.emit([]string{"x", "{}", "]", "\x00", "1", `"`}[g.pick(6)])
		default:
			at := g.pick(len(g.b))
			const stray = "}],:\"x\x01 0-.e'\\"
			g.b = append(g.b[:at], append([]byte{stray[g.pick(len(stray))]}, g.b[at:]...)...)
		}
	}
	return g.b
}
