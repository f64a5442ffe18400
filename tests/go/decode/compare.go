package main

import (
	"regexp"
	"strings"
)

// What may differ between the two sides, and what is compared:
//
//   - A model (Go decoded the document and it has an Api): the dumps must
//     be equal byte for byte.
//   - Go's syntax faults whose wording the plugin shares: "invalid character
//     'C' CONTEXT" for the contexts below and a printable ASCII C other than
//     ' and \ (which the plugin shows alike): the plugin's message must be
//     the same, with the position of the same byte as "(line L, column C)".
//     The plugin binds as it reads while Go checks the whole document first,
//     so where the plugin met a value of the wrong kind before the syntax
//     fault, it reports that instead and only its failing is compared.
//   - Go's other syntax faults ("unexpected end of JSON input", "looking for
//     beginning of object key string", "after object key:value pair", the
//     literals, strings, escapes and the depth bound): the plugin words them
//     its own way; only its failing is compared.
//   - A value of the wrong kind: the plugin's "cannot use KIND as WANT at
//     PATH" must name the kind Go names and, with its list indices and map
//     keys left out, the field path Go names.
//   - No Api: the plugin's own rule, mirrored by decodeDump in its words.
var (
	sharedSyntax = regexp.MustCompile(`^invalid character '([ -&(-\[\]-~])' (after object key|after array element|` +
		`in numeric literal|after decimal point in numeric literal|in exponent of numeric literal|` +
		`after top-level value|looking for beginning of value)$`)
	goKind      = regexp.MustCompile(`^json: cannot unmarshal (\w+) into Go (?:struct field \w+\.(\S+)|value) of type `)
	oursKind    = regexp.MustCompile(`^cannot use (\w+) as (?:\w+ at (.*)|the top-level value, which must be an object) \(line \d+, column \d+\)$`)
	pathIndices = regexp.MustCompile(`\[(?:\d+|"(?:[^"\\]|\\.)*")\]`)
)

// compare returns "" when ours (a dump from model_dump) agrees with want
// (decodeDump's), or why it does not.
func compare(want, ours string) string {
	if !strings.HasPrefix(want, "error ") {
		if ours == want {
			return ""
		}
		return "the models differ"
	}
	msg := strings.TrimPrefix(strings.TrimSuffix(ours, "\n"), "error ")
	if !strings.HasPrefix(ours, "error ") {
		return "Go fails (" + strings.TrimSpace(want) + "), ours decodes"
	}
	class, rest, _ := strings.Cut(strings.TrimSuffix(want, "\n"), " ")
	switch class {
	case "plugin":
		if msg != rest {
			return "the messages differ"
		}
	case "syntax":
		var line, column, text string
		line, rest, _ = strings.Cut(rest, " ")
		column, text, _ = strings.Cut(rest, " ")
		if sharedSyntax.MatchString(text) && !strings.HasPrefix(msg, "cannot use ") &&
			msg != text+" (line "+line+", column "+column+")" {
			return "the messages differ"
		}
	case "type":
		g := goKind.FindStringSubmatch(rest)
		o := oursKind.FindStringSubmatch(msg)
		if g == nil || o == nil {
			return "not both a kind fault"
		}
		if g[1] == "bool" {
			g[1] = "boolean"
		}
		if g[1] != o[1] || g[2] != pathIndices.ReplaceAllString(o[2], "") {
			return "the kind faults differ"
		}
	}
	return ""
}

// outcome names what was compared for a document, for the run's summary.
func outcome(want, ours string) string {
	if !strings.HasPrefix(want, "error ") {
		return "models"
	}
	fields := strings.SplitN(strings.TrimSuffix(want, "\n"), " ", 5) // error syntax LINE COLUMN MESSAGE
	switch fields[1] {
	case "syntax":
		if len(fields) == 5 && sharedSyntax.MatchString(fields[4]) && !strings.HasPrefix(ours, "error cannot use ") {
			return "syntax faults, message compared"
		}
		return "syntax faults, failing compared"
	case "type":
		return "kind faults, kind and field compared"
	}
	return "no Api, message compared"
}
