package main

import (
	"regexp"
	"strings"
	"testing"
)

// Our answers to faulty documents, as the plugin gives them, each with
// wrong answers that differ in one thing: the comparison must take the
// first and reject every other, and every answer bent as below.
var faultCases = []struct {
	name  string
	doc   string
	right string
	wrong []string
}{
	{"no Api", `{"api":null}`, `no API description: the document has no "Api" object`, []string{
		`no API description`,
		`no API description: the document has no "Api" object (line 1, column 1)`,
		`cannot use null as object at Api (line 1, column 8)`,
	}},
	{"Go's words", `{"Api":{},"x":[1 2]}`, `invalid character '2' after array element (line 1, column 18)`, []string{
		`invalid character '2' after object member (line 1, column 18)`,
		`invalid character '1' after array element (line 1, column 18)`,
		`invalid character '2' looking for beginning of value (line 1, column 18)`,
	}},
	{"our words", `{"Api":{},"x":{"a":1 "b":2}}`, `invalid character '"' after object member (line 1, column 22)`, []string{
		`invalid character '"' after object key:value pair (line 1, column 22)`,
		`invalid character '"' after array element (line 1, column 22)`,
	}},
	{"a later line", "{\"Api\":{},\n \"x\":[1,\n\t2 3]}", `invalid character '3' after array element (line 3, column 4)`, []string{
		`invalid character '3' after array element (line 1, column 4)`,
		`invalid character '3' after array element (line 2, column 4)`,
	}},
	{"a control byte", "{\"Api\":{},\"Dir\":\"a\x01\"}", `invalid control character U+0001 in string (line 1, column 19)`, []string{
		`invalid control character U+0002 in string (line 1, column 19)`,
		`invalid character U+0001 looking for beginning of value (line 1, column 19)`,
		`unexpected end of input in string (line 1, column 19)`,
	}},
	{"an escape", `{"Api":{},"Dir":"a\q"}`, `invalid escape 'q' in string (line 1, column 19)`, []string{
		`invalid escape 'q' in string (line 1, column 20)`,
		`invalid escape 'r' in string (line 1, column 19)`,
		`invalid \u escape in string (line 1, column 19)`,
	}},
	{"a \\u escape", `{"Api":{},"Dir":"a\\\u12G4"}`, `invalid \u escape in string (line 1, column 21)`, []string{
		`invalid \u escape in string (line 1, column 20)`,
		`invalid \u escape in string (line 1, column 25)`,
		`invalid escape 'u' in string (line 1, column 21)`,
	}},
	{"the end of input", `{"Api":{}`, `unexpected end of input (line 1, column 10)`, []string{
		`unexpected end of input (line 1, column 9)`,
		`invalid character '}' after object member (line 1, column 10)`,
	}},
	{"the end of white space", " \n", noValuePrefix + `unexpected end of input (line 2, column 1)`, []string{
		noValuePrefix + `unexpected end of input (line 1, column 2)`,
		`unexpected end of input (line 2, column 1)`,
	}},
	{"the end of input in a string", `{"Api":{},"Dir":"a\`, `unexpected end of input in string (line 1, column 20)`, []string{
		noValuePrefix + `unexpected end of input in string (line 1, column 20)`,
		`invalid escape ' ' in string (line 1, column 19)`,
	}},
	{"a number cut off", `{"Api":{},"x":-`, `unexpected end of input (line 1, column 16)`, []string{
		`invalid character ' ' in numeric literal (line 1, column 16)`,
		`invalid character ' ' in numeric literal (line 1, column 15)`,
		`unexpected end of input in string (line 1, column 16)`,
	}},
	{"a number ended by a space", `{"Api":{},"x":- `, `invalid character ' ' in numeric literal (line 1, column 16)`, []string{
		`unexpected end of input (line 1, column 17)`,
	}},
	{"a literal cut off", `{"Api":{},"x":tru`, `unexpected end of input (line 1, column 18)`, []string{
		`invalid character ' ' in literal true (line 1, column 18)`,
	}},
	{"a kind fault first", `{"Style":1, "x": [1 2]}`, `cannot use number as string at Style (line 1, column 10)`, []string{
		`cannot use number as string at Style (line 1, column 21)`,
		`cannot use string as string at Style (line 1, column 10)`,
		`cannot use number as string at Dir (line 1, column 10)`,
		`invalid character '2' after array element (line 1, column 22)`,
	}},
	{"a kind fault first at the top", `[[1 2]]`, `cannot use array as the top-level value, which must be an object (line 1, column 1)`, []string{
		`cannot use array as the top-level value, which must be an object (line 1, column 2)`,
		`cannot use number as the top-level value, which must be an object (line 1, column 3)`,
	}},
	{"a kind fault", `{"Api":{"Service":{"Groups":[{"Routes":[{"Method":true}]}]}}}`,
		`cannot use boolean as string at Api.Service.Groups[0].Routes[0].Method (line 1, column 51)`, []string{
			`cannot use number as string at Api.Service.Groups[0].Routes[0].Method (line 1, column 51)`,
			`cannot use boolean as object at Api.Service.Groups[0].Routes[0].Method (line 1, column 51)`,
			`cannot use boolean as string at Api.Service.Groups[0].Routes[0].Path (line 1, column 51)`,
			`cannot use boolean as string at Api.Service.Groups[0].Routes[0].Method (line 1, column 55)`,
			`invalid character 't' looking for beginning of value (line 1, column 51)`,
		}},
	{"a kind fault at a long number", `{"Api":{"Service":{"Groups":[{"Routes":[{"Method":1234567890123}]}]}}}`,
		`cannot use number as string at Api.Service.Groups[0].Routes[0].Method (line 1, column 51)`, []string{
			`cannot use number as string at Api.Service.Groups[0].Routes[0].Method (line 1, column 52)`,
			`cannot use number as string at Api.Service.Groups[0].Routes[0].Method (line 1, column 63)`,
		}},
	{"a kind fault first at a long number", `{"Style":1234567890, "x": [1 2]}`,
		`cannot use number as string at Style (line 1, column 10)`, []string{
			`cannot use number as string at Style (line 1, column 11)`,
			`cannot use number as string at Style (line 1, column 17)`,
		}},
	{"a kind fault in a map", `{"Api":{"Service":{"Groups":[{"Routes":[{"AtDoc":{"Properties":{"perm":["x"]}}}]}]}}}`,
		`cannot use array as string at Api.Service.Groups[0].Routes[0].AtDoc.Properties["perm"] (line 1, column 72)`, []string{
			`cannot use array as string at Api.Service.Groups[0].Routes[0].AtDoc.Text (line 1, column 72)`,
			`cannot use array as array at Api.Service.Groups[0].Routes[0].AtDoc.Properties["perm"] (line 1, column 72)`,
			`cannot use string as string at Api.Service.Groups[0].Routes[0].AtDoc.Properties["perm"] (line 1, column 73)`,
		}},
	{"a kind fault at the top", `[1]`, `cannot use array as the top-level value, which must be an object (line 1, column 1)`, []string{
		`cannot use array as object at Api (line 1, column 1)`,
		`cannot use number as the top-level value, which must be an object (line 1, column 2)`,
	}},
}

// Ways to bend a right answer: the two of bend.go, which stand in for a
// model_dump gone wrong in the large, and a few near misses.
var bends = []struct {
	name string
	bend func(dump string) string
}{
	{"every column 7 later", bendings["columns"]},
	{"every error one fixed kind fault", bendings["kinds"]},
	{"a column later", func(s string) string { return shiftColumn(s, 1) }},
	{"a column earlier", func(s string) string { return shiftColumn(s, -1) }},
	{"a line later", func(s string) string { return strings.Replace(s, "(line ", "(line 1", 1) }},
	{"no position", func(s string) string { return regexp.MustCompile(` \(line.*\)\n$`).ReplaceAllString(s, "\n") }},
}

func TestCompareFaults(t *testing.T) {
	for _, c := range faultCases {
		doc := []byte(c.doc)
		want := decodeGo(doc)
		right := "error " + c.right + "\n"
		if outcome, why := compare(doc, want, right); why != "" {
			t.Errorf("%s: the right answer is rejected (%s): %s", c.name, outcome, why)
		}
		var wrong []string
		for _, w := range c.wrong {
			wrong = append(wrong, "error "+w+"\n")
		}
		for _, b := range bends {
			if bent := b.bend(right); bent != right {
				wrong = append(wrong, bent)
			}
		}
		for _, w := range wrong {
			if _, why := compare(doc, want, w); why == "" {
				t.Errorf("%s: a wrong answer is taken: %s", c.name, w)
			}
		}
		if _, why := compare(doc, want, "ok\n"); why == "" {
			t.Errorf("%s: a model is taken for Go's fault", c.name)
		}
	}
}

// A list decoded three times, the second time shorter: Go's third decoding
// brings back an element of the first from the slice's spare capacity.
const leftovers = `{"Api":{"Service":{"Groups":[{"Routes":[{}]},{"Routes":[{}]}],"Groups":[{}],"Groups":[{},{}]}}}`

func TestCompareModels(t *testing.T) {
	for _, doc := range []string{
		`{"Api":{"Service":{"Name":"n","Groups":[{"Routes":[{"Method":"get","AtDoc":{"Properties":{"perm":"a"}}}]}]}},"Style":"lower"}`,
		// Decoded twice, the second list merging into the first.
		`{"Api":{"Service":{"Groups":[{"Routes":[{"Path":"/a"},{}]}],"Groups":[{"Routes":[{"Method":"m"}]}]}}}`,
		leftovers,
	} {
		want := decodeGo([]byte(doc))
		if want.class != "model" {
			t.Fatalf("Go does not decode %s: %s", doc, want.text)
		}
		fresh, _ := decodeSpareFree([]byte(doc))
		if (fresh != want.text) != (doc == leftovers) {
			t.Errorf("the leftovers are found where they are not, or missed: %s", doc)
		}
		answers := []string{want.text}
		if fresh != want.text {
			answers = append(answers, fresh)
		}
		for _, right := range answers {
			if outcome, why := compare([]byte(doc), want, right); why != "" {
				t.Errorf("%s: the right model is rejected (%s): %s", doc, outcome, why)
			}
			for _, w := range []string{
				strings.Replace(right, `Style ""`, `Style "x"`, 1),
				strings.Replace(right, `Style "lower"`, `Style "Lower"`, 1),
				strings.Replace(right, "Api.Service.Groups 2\n", "Api.Service.Groups 1\n", 1),
				strings.Replace(right, `.Method ""`, `.Method "m"`, 1),
				right[:strings.LastIndexByte(right[:len(right)-1], '\n')+1],
				"error no API description: the document has no \"Api\" object\n",
			} {
				if w == right {
					continue
				}
				if _, why := compare([]byte(doc), want, w); why == "" {
					t.Errorf("%s: a wrong model is taken:\n%s", doc, w)
				}
			}
		}
		if fresh != want.text {
			if outcome, _ := compare([]byte(doc), want, fresh); !strings.Contains(outcome, "leftovers") {
				t.Errorf("the exception is not named in the outcome: %s", outcome)
			}
		}
	}
}
