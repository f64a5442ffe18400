package main

import (
	"bytes"
	"fmt"
	"reflect"
	"regexp"
	"strconv"
	"strings"
)

// What is compared, by what Go made of the document:
//
//   - A model: the dumps must be equal byte for byte, or ours must equal the
//     dump without spare capacity (spare.go) where that alone differs.
//   - No Api: ours must be the plugin's message, word for word.
//   - A value of the wrong kind: ours must be "cannot use KIND as WANT at
//     PATH", with Go's kind, the kind Go's target wants and, its list
//     indices and map keys left out, Go's field path; its position must name
//     the value's first byte, which begins a value of that kind, and Go's
//     offset must lie where the convention "kind fault" puts it.
//   - A syntax fault: ours must be the counterpart of Go's message (the
//     wordings below), naming the same byte, and its position the byte Go
//     names or where one of the conventions below puts it. Or ours is a kind
//     fault met before it (the plugin binds as it reads while Go checks the
//     whole document first), which Go must meet too in the document cut
//     there and completed.
//
// compare returns what was compared, for the run's summary, and "" when
// ours (a dump of model_dump) agrees with Go's result on doc, or else why it
// does not.
func compare(doc []byte, want goResult, ours string) (outcome, why string) {
	o := parseOurs(doc, ours)
	switch {
	case want.class == "model" && !o.failed:
		if ours == want.text {
			return "models: equal", ""
		}
		if fresh, ok := decodeSpareFree(doc); ok && fresh != want.text && ours == fresh {
			return "models: equal but for the leftovers of a list decoded over a longer one's spare capacity", ""
		}
		return "models", "the models differ"
	case want.class == "model":
		return "models", "Go decodes, ours fails (" + o.message + ")"
	case !o.failed:
		return want.class, "Go fails (" + want.text + "), ours decodes"
	case o.at < 0 && o.hasPosition:
		return want.class, "our position names no byte of the document: " + ours
	}
	switch want.class {
	case "plugin":
		if o.message != want.text || o.hasPosition {
			return "no Api", "the messages differ"
		}
		return "no Api: message compared", ""
	case "type":
		const outcome = "kind faults: kind, wanted kind, field and position compared"
		if why := compareKind(doc, want, o); why != "" {
			return outcome, why
		}
		return outcome, ""
	}

	// A syntax fault.
	if kindFault.MatchString(o.message) {
		const outcome = "syntax faults behind an earlier kind fault: before Go's position, and Go's own in the " +
			"document cut there"
		if why := checkKindAt(doc, o); why != "" {
			return outcome, why
		}
		if _, why := comparePosition(doc, want, o); why != "" {
			return outcome, why
		}
		// The document up to our value, then a value of its kind and the
		// closing brackets: there Go must meet the same kind fault first.
		ended, ok := endAt(doc, o.at, kindFault.FindStringSubmatch(o.message)[1])
		if !ok {
			return outcome, "our kind fault lies where no value begins"
		}
		endedWant := decodeGo(ended)
		if endedWant.class != "type" {
			return outcome, "Go meets no kind fault in the document ended at ours: " + endedWant.text
		}
		if why := compareKind(ended, endedWant, o); why != "" {
			return outcome, "in the document ended at ours: " + why
		}
		return outcome, ""
	}
	goAt := int(want.offset) - 1
	wording, expected := oursWording(doc, want.text, goAt)
	outcome = "syntax faults: " + wording
	if expected == nil {
		return outcome, "no wording of ours is known for Go's message"
	}
	if blank := len(bytes.TrimLeft(doc, " \t\r\n")) == 0; blank != (o.core != o.message) {
		return outcome, "ours says the document holds no value where it has one, or not where it has none"
	}
	if !contains(expected, o.core) {
		quoted := make([]string, len(expected))
		for i, e := range expected {
			quoted[i] = strconv.Quote(e)
		}
		return outcome, "the messages differ: ours should be " + strings.Join(quoted, " or ")
	}
	if !o.hasPosition {
		return outcome, "ours gives no position"
	}
	how, why := comparePosition(doc, want, o)
	return outcome + ", " + how, why
}

// Where our position names another byte than the one Go's offset names, and
// why, by the faults each is for. Every other position names Go's byte.
var conventions = []struct {
	name    string
	reason  string
	applies func(want goResult, o oursFault) bool
	// Whether ours, at oursAt, is where the convention puts it, from Go's
	// offset: the bytes read up to and including the byte of a syntax fault,
	// or what a kind fault's offset is.
	holds func(doc []byte, offset, oursAt int) bool
}{
	{
		"end of input",
		"Go names the last byte it read, ours the place where the missing byte was due, just past the end",
		func(want goResult, o oursFault) bool {
			return want.class == "syntax" && strings.HasPrefix(o.core, "unexpected end of input")
		},
		func(doc []byte, offset, oursAt int) bool { return offset == len(doc) && oursAt == len(doc) },
	},
	{
		"escape",
		"Go names the byte that breaks an escape, ours the escape as a whole, at its backslash",
		func(want goResult, o oursFault) bool {
			return want.class == "syntax" &&
				(o.core == `invalid \u escape in string` || strings.HasPrefix(o.core, "invalid escape "))
		},
		func(doc []byte, offset, oursAt int) bool { return oursAt == escapeStart(doc, offset-1) },
	},
	{
		"kind fault",
		"Go's offset lies where the value's first token ends: past a scalar, past the bracket of an array or " +
			"object; ours names the value's first byte",
		func(want goResult, o oursFault) bool { return want.class == "type" },
		func(doc []byte, offset, oursAt int) bool {
			n := firstTokenLength(doc[oursAt:])
			return n > 0 && oursAt+n == offset
		},
	},
	{
		"kind fault first",
		"the plugin binds as it reads and stops at the first value of the wrong kind, while Go checks the whole " +
			"document first and reports its syntax fault; ours lies before Go's",
		func(want goResult, o oursFault) bool {
			return want.class == "syntax" && kindFault.MatchString(o.message)
		},
		func(doc []byte, offset, oursAt int) bool { return oursAt < offset-1 },
	},
}

// comparePosition checks our position against Go's offset: where a
// convention applies, by it, or else at the byte Go names.
func comparePosition(doc []byte, want goResult, o oursFault) (how, why string) {
	for _, c := range conventions {
		if c.applies(want, o) {
			how = "position by the convention " + strconv.Quote(c.name)
			if !c.holds(doc, int(want.offset), o.at) {
				return how, fmt.Sprintf("the positions differ: Go's offset is %d, ours names byte %d, "+
					"against the convention %q", want.offset, o.at, c.name)
			}
			return how, ""
		}
	}
	if o.at != int(want.offset)-1 {
		return "the same byte", fmt.Sprintf("the positions differ: Go names byte %d, ours byte %d", want.offset-1, o.at)
	}
	return "the same byte", ""
}

// escapeStart is the backslash that begins the escape holding the byte at,
// or -1.
func escapeStart(doc []byte, at int) int {
	for i := at - 1; i >= 0 && i >= at-5; i-- {
		if doc[i] == '\\' {
			return i
		}
	}
	return -1
}

// Go's syntax faults and the plugin's counterparts. Go's message is
// "invalid character CHAR CONTEXT", CHAR the byte at its offset; ours names
// the same byte as describeByte does, in its words for the context. {byte}
// stands for that byte, $1 for what the context's pattern caught.
var wordings = []struct {
	goContext *regexp.Regexp
	ours      string
}{
	{regexp.MustCompile(`^after object key$`), "invalid character {byte} after object key"},
	{regexp.MustCompile(`^after object key:value pair$`), "invalid character {byte} after object member"},
	{regexp.MustCompile(`^after array element$`), "invalid character {byte} after array element"},
	{regexp.MustCompile(`^after top-level value$`), "invalid character {byte} after top-level value"},
	{regexp.MustCompile(`^looking for beginning of value$`), "invalid character {byte} looking for beginning of value"},
	{regexp.MustCompile(`^looking for beginning of object key string$`), "invalid character {byte} looking for beginning of object key"},
	{regexp.MustCompile(`^((?:after decimal point in |in exponent of |in )numeric literal)$`), "invalid character {byte} $1"},
	{regexp.MustCompile(`^in literal (true|false|null) \(expecting '[a-z]'\)$`), "invalid character {byte} in literal $1"},
	{regexp.MustCompile(`^in string literal$`), "invalid control character {byte} in string"},
	{regexp.MustCompile(`^in string escape code$`), "invalid escape {byte} in string"},
	{regexp.MustCompile(`^in \\u hexadecimal character escape$`), `invalid \u escape in string`},
	{regexp.MustCompile(`^exceeded max depth$`), "nesting deeper than 10000 levels"},
}

// Go's faults at the space it makes up past the end, and ours.
var cutOffWordings = []struct {
	what      string
	goContext *regexp.Regexp
	ours      string
}{
	{"a number", regexp.MustCompile(`numeric literal$`), "unexpected end of input"},
	{"a literal", regexp.MustCompile(`^in literal (true|false|null) \(expecting '[a-z]'\)$`), "unexpected end of input"},
	{"an escape", regexp.MustCompile(`^in string escape code$`), "unexpected end of input in string"},
	{`a \u escape`, regexp.MustCompile(`^in \\u hexadecimal character escape$`), `invalid \u escape in string`},
}

// The plugin's message for the end of the document, in a string or not;
// for a document of white space alone it says why there is nothing.
var endOfInput = []string{"unexpected end of input", "unexpected end of input in string"}

const noValuePrefix = "standard input holds no JSON value (the description is read from standard input; " +
	"arguments are ignored): "

var goInvalid = regexp.MustCompile(`^invalid character ('(?:[^\\]|\\.[^']*)') (.*)$`)

// oursWording names how the plugin words Go's syntax fault at goAt, and
// the messages it may give.
func oursWording(doc []byte, goText string, goAt int) (string, []string) {
	if goText == "unexpected end of JSON input" {
		return "the end of input in our words", endOfInput
	}
	m := goInvalid.FindStringSubmatch(goText)
	if m == nil {
		return "a message of Go's unknown to us", nil
	}
	// At the end of the document Go steps once more, over a space it makes
	// up, and where a space does not fit it names that: ours says what is
	// there, the end.
	if goAt == len(doc)-1 && m[1] == "' '" && doc[goAt] != ' ' {
		for _, w := range cutOffWordings {
			if w.goContext.MatchString(m[2]) {
				return w.what + " cut off by the end of input, in our words", []string{w.ours}
			}
		}
		return "a message of Go's unknown to us", nil
	}
	if goAt < 0 || goAt >= len(doc) || m[1] != quoteChar(doc[goAt]) {
		return "a message of Go's naming another byte than its offset's", nil
	}
	for _, w := range wordings {
		if w.goContext.MatchString(m[2]) {
			text := w.goContext.ReplaceAllString(m[2], w.ours)
			text = strings.ReplaceAll(text, "{byte}", describeByte(doc[goAt]))
			if text == goText {
				return "Go's message", []string{text}
			}
			return "Go's message in our words", []string{text}
		}
	}
	return "a message of Go's unknown to us", nil
}

// Go's quoting of a byte in its syntax faults.
func quoteChar(c byte) string {
	if c == '\'' {
		return `'\''`
	}
	if c == '"' {
		return `'"'`
	}
	s := strconv.Quote(string(rune(c)))
	return "'" + s[1:len(s)-1] + "'"
}

// The plugin's: printable ASCII between single quotes, U+00HH for other
// ASCII, and byte 0xHH above.
func describeByte(c byte) string {
	switch {
	case c >= 0x20 && c < 0x7f:
		return "'" + string(rune(c)) + "'"
	case c < 0x80:
		return fmt.Sprintf("U+%04X", c)
	}
	return fmt.Sprintf("byte 0x%02X", c)
}

var (
	kindFault   = regexp.MustCompile(`^cannot use (\w+) as (?:(\w+) at (.+)|(the top-level value), which must be an object)$`)
	pathIndices = regexp.MustCompile(`\[(?:\d+|"(?:[^"\\]|\\.)*")\]`)
)

// compareKind checks ours against Go's value of the wrong kind.
func compareKind(doc []byte, want goResult, o oursFault) string {
	m := kindFault.FindStringSubmatch(o.message)
	if m == nil {
		return "ours is no kind fault"
	}
	kind := want.kind.Value
	if kind == "bool" {
		kind = "boolean"
	}
	if m[1] != kind {
		return "the kinds differ"
	}
	wantKind, path := m[2], pathIndices.ReplaceAllString(m[3], "")
	if m[4] != "" {
		wantKind, path = "top-level", ""
	}
	goWant := "object"
	switch {
	case want.kind.Struct == "" && want.kind.Field == "":
		goWant = "top-level"
	case want.kind.Type.Kind() == reflect.String:
		goWant = "string"
	case want.kind.Type.Kind() == reflect.Slice:
		goWant = "array"
	}
	if wantKind != goWant {
		return "the wanted kinds differ: Go's target is " + goWant
	}
	if path != want.kind.Field {
		return "the fields differ"
	}
	if why := checkKindAt(doc, o); why != "" {
		return why
	}
	_, why := comparePosition(doc, want, o)
	return why
}

// checkKindAt checks that our kind fault names the first byte of a value of
// its kind: a byte that begins one, where a value may begin (after a colon,
// a bracket or a comma, or first in the document), so not a byte inside a
// number or a literal.
func checkKindAt(doc []byte, o oursFault) string {
	m := kindFault.FindStringSubmatch(o.message)
	if !o.hasPosition || o.at >= len(doc) {
		return "our kind fault names no value"
	}
	first := map[string]string{"number": "-0123456789", "string": `"`, "boolean": "tf", "array": "[", "object": "{"}[m[1]]
	before := bytes.TrimRight(doc[:o.at], " \t\r\n")
	valueMayBegin := len(before) == 0 || strings.IndexByte(":[,", before[len(before)-1]) >= 0
	if first == "" || !strings.Contains(first, string(doc[o.at])) || !valueMayBegin {
		return fmt.Sprintf("our kind fault names byte %d, which begins no %s", o.at, m[1])
	}
	return ""
}

// endAt is doc up to at, then a value of the kind and the brackets that
// close what is open there; false when at lies in a string.
func endAt(doc []byte, at int, kind string) ([]byte, bool) {
	var open []byte
	inString := false
	for i := 0; i < at; i++ {
		switch c := doc[i]; {
		case inString && c == '\\':
			i++
		case c == '"':
			inString = !inString
		case inString:
		case c == '{' || c == '[':
			open = append(open, c+2) // '}' and ']'
		case c == '}' || c == ']':
			if len(open) > 0 {
				open = open[:len(open)-1]
			}
		}
	}
	if inString {
		return nil, false
	}
	ended := append([]byte{}, doc[:at]...)
	ended = append(ended, map[string]string{"number": "0", "string": `""`, "boolean": "true", "array": "[]", "object": "{}"}[kind]...)
	for i := len(open) - 1; i >= 0; i-- {
		ended = append(ended, open[i])
	}
	return ended, true
}

// The length of the first token of the valid value at the start of v: a
// scalar whole, or the bracket of an array or object; 0 if none is there.
func firstTokenLength(v []byte) int {
	if len(v) == 0 {
		return 0
	}
	switch c := v[0]; {
	case c == '[' || c == '{':
		return 1
	case c == '"':
		for i := 1; i < len(v); i++ {
			switch v[i] {
			case '\\':
				i++
			case '"':
				return i + 1
			}
		}
		return 0
	case c == 't' || c == 'n':
		return 4
	case c == 'f':
		return 5
	}
	n := 0
	for n < len(v) && strings.IndexByte("+-.0123456789eE", v[n]) >= 0 {
		n++
	}
	return n
}

// One dump of model_dump, read.
type oursFault struct {
	failed      bool
	message     string // the message without its position
	core        string // the message, of a document of white space alone the part after why
	hasPosition bool
	at          int // the byte the position names (len(doc): just past the end), -1 for none in the document
}

var oursPosition = regexp.MustCompile(`^(.*) \(line (\d+), column (\d+)\)$`)

func parseOurs(doc []byte, dump string) oursFault {
	if !strings.HasPrefix(dump, "error ") {
		return oursFault{at: -1}
	}
	text := strings.TrimSuffix(strings.TrimPrefix(dump, "error "), "\n")
	o := oursFault{failed: true, message: text, at: -1}
	if m := oursPosition.FindStringSubmatch(text); m != nil {
		line, _ := strconv.Atoi(m[2])
		column, _ := strconv.Atoi(m[3])
		o.message, o.hasPosition, o.at = m[1], true, byteAt(doc, line, column)
	}
	o.core = strings.TrimPrefix(o.message, noValuePrefix)
	return o
}

// byteAt is the offset of the byte at a 1-based line and byte column, which
// may lie just past the line's end; -1 if there is none.
func byteAt(doc []byte, line, column int) int {
	start := 0
	for l := 1; l < line; l++ {
		i := bytes.IndexByte(doc[start:], '\n')
		if i < 0 {
			return -1
		}
		start += i + 1
	}
	end := len(doc)
	if i := bytes.IndexByte(doc[start:], '\n'); i >= 0 {
		end = start + i
	}
	if column < 1 || start+column-1 > end {
		return -1
	}
	return start + column - 1
}

func contains(list []string, s string) bool {
	for _, x := range list {
		if x == s {
			return true
		}
	}
	return false
}
