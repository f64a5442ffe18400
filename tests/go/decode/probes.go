package main

import "strings"

// Hand-written documents compared before the generated ones, one rule each:
// surrogate and UTF-8 replacement, NUL and DEL, folded and near-miss keys
// (the long s, the Kelvin sign, dotted and dotless i, escaped letters),
// repeated keys merging into records and maps, skipped numbers at the edges
// of the grammar, every kind of syntax fault in skipped and read slots,
// tokens cut off by the end of input, and nesting at the depth bound.
func probes() [][]byte {
	docs := []string{
		"{\"Api\":{},\"Dir\":\"\\ud800\\udc00\\udbff|\\udfff|\\ud800\\ud800|\\udbff\\udfff\"}",
		"{\"Api\":{},\"Dir\":\"a\\u0000b\\u001f\"}",
		"{\"Api\":{},\"D\xc4\xb0R\":\"x\"}",
		"{\"Api\":{},\"d\xc4\xb1r\":\"x\"}",
		"{\"Api\":{},\"\xc5\xbftyle\":\"x\"}",
		"{\"Api\":{},\"\\u017ftyle\":\"x\"}",
		"{\"Api\":{},\"STYLE\":\"x\",\"Style\":\"y\",\"stylE\":\"z\"}",
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"Method\":\"a\",\"Path\":\"p\"}]}]},\"Service\":{\"Groups\":[{\"Routes\":[{\"Handler\":\"b\"},{}]}]}}}",
		"{\"Api\":{},\"x\":-0,\"y\":1E400,\"z\":-0.0e-0,\"w\":0.1e+1}",
		"{\"Api\":{},\"Style\":1e400}",
		"{\"Api\":{\"Types\":[{\"Members\":[{\"Name\":1}]}]}}",
		"{\"Api\":{\"Types\":null}}",
		"{\"Api\":{\"Types\":[null,{\"Members\":null}]}}",
		"{\"Api\":{},\"Dir\":\"\xc0\xaf|\xe0\x9f\xbf|\xf4\x8f\xbf\xbf|\xf4\x90\x80\x80|\xed\xa0\x80|\xef\xbf\xbf|\xf0\x8f\xbf\xbf|\xe4\xb8\"}",
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"AtDoc\":{\"Properties\":{\"perm\xff\":\"a\",\"PERM\":\"b\",\"perm\":\"c\",\"perm\":null,\"summary\":\"s\",\"summary\":\"t\"}}}]}]}}}",
		"{\"Api\":{},\"\\u0044IR\":\"d\"}",
		// Whether Service was given: null after an object leaves it given,
		// an Api given again keeps it, and a null Api forgets it.
		"{\"Api\":{\"Service\":{},\"Service\":null}}",
		"{\"Api\":{\"Service\":null}}",
		"{\"Api\":{\"SERVICE\":{}},\"Api\":{\"Types\":[]}}",
		"{\"Api\":{\"Service\":{}},\"Api\":null,\"Api\":{}}",
		// Property keys near the read ones, each noted once, and others that are not.
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"AtDoc\":{\"Properties\":{\"Perm\":\"a\",\" perm\\t\":\"b\",\"Perm\":\"c\",\"\\u00a0SUMMARY\\u3000\":null,\"\xc5\xbfummary\":\"d\",\"PUBLIC\":\"true\",\"perms\":\"e\",\"per m\":\"f\",\"\\u200bperm\":\"g\",\"perm\\u0085\":\"h\"}}}]}]}}}",
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"AtDoc\":{\"Properties\":{\"Perm\":\"a\"}}}]}]}},\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"AtDoc\":{\"Properties\":{\"Public\":\"b\"}}}]}]}}}",
		"{\"Api\":{},\"Style\\u0000\":\"x\"}",
		"{\"Api\":{},\"\\ud800pi\":{}}",
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"AtDoc\":{\"Properties\":{\"p\\u0065rm\":\"\\ud83d\\ude00\"}}}]}]}}}",
		"{\"Api\":{\"\xc5\xbfervice\":{\"Name\":\"n\",\"group\xc5\xbf\":[{\"ROUTE\xc5\xbf\":[{\"mEtHoD\":\"x\",\"AtDoc\":{\"TEXT\":\"t\"}}]}]}}}",
		"{\"Api\":{\"Service\":{\"Name\":\"\xe2\x84\xaa\"}},\"Dir\":\"\xe2\x84\xaaelvin\"}",
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"RequestType\":{\"RawName\":\"a\",\"Members\":[{\"Name\":\"x\"}]}}]}]}},\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"RequestType\":{\"Members\":[{\"Tag\":\"t\"},{\"Name\":\"y\"}]}}]}]}}}",
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"RequestType\":{\"RawName\":\"a\"}}]}]}},\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"RequestType\":null}]}]}}}",
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"AtDoc\":{\"Properties\":{\"perm\":\"a\"}}}]}]}},\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"AtDoc\":{\"Properties\":{\"summary\":\"s\"}}}]}]}}}",
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"AtDoc\":{\"Properties\":{\"perm\":\"a\"},\"Text\":\"t\"}}]}]}},\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"AtDoc\":null}]}]}}}",
		"{\"Api\":{},\"Dir\":\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"}",
		"{\"Api\":{},\"Dir\":\"\\u00\"}",
		"{\"Api\":{},\"Dir\":\"\\uD83D\\uDE0\"}",
		"{\"Api\":{},\"Dir\":\"\\ud83d\\u\"}",
		"{\"Api\":{},\"Dir\":\"a\x7fb\"}",
		"{\"Api\":{},\"Dir\":\"a\x1fb\"}",
		"{\"Api\":{},\"Dir\":\"a\x0ab\"}",
		"{\"Api\":{},\"x\":[1,2,]}",
		"{\"Api\":{},\"x\":{\"a\":1,}}",
		"{\"Api\":{},\"x\":{\"a\" 1}}",
		"{\"Api\":{},\"x\":{1:1}}",
		"{\"Api\":{},\"x\":tru}",
		"{\"Api\":{},\"x\":nulx}",
		"{\"Api\":{},\"x\":01}",
		"{\"Api\":{},\"x\":1.}",
		"{\"Api\":{},\"x\":-}",
		"{\"Api\":{},\"x\":1e+}",
		"{\"Api\":{},\"x\":.5}",
		"{\"Api\":{},\"x\":+1}",
		"{\"Api\":{},\"x\":1.5e}",
		"{\"Api\":{},\"x\":\"a\"b}",
		"{\"Api\":{}}x",
		"{\"Api\":{}} {}",
		"{\"Api\":{}",
		"{\"Api\":{},\"Style\":01}",
		"{\"Api\":{},\"Style\":1.}",
		"{\"Api\":{},\"Style\":-x}",
		"{\"Api\":{},\"Style\":tru}",
		"{\"Api\":{},\"Style\":nul}",
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"Method\":01}]}]}}}",
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{\"Method\":\"a\",}]}]}}}",
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[1 2]}]}}}",
		"{\"Api\":{\"Service\":{\"Groups\":[{\"Routes\":[{},]}]}}}",
		"{\"Style\":1, \"x\": [1 2]}",
		"{\"Api\":{},\"x\":[1,2",
		"[1,]",
		"{\"Api\"}",
		"{\"Api\":{}\"x\":1}",
		"{\"Api\":{},\"Dir\":\"\\x\"}",
		"{'a':1}",
		"{\"Api\":{},\"x\":\\1}",
		" \x09\x0d\x0a",
		"\xef\xbb\xbf{\"Api\":{}}",
		// Repeated keys over records, lists and maps as they stand.
		`{"Api":{"Service":{"Groups":[{"Routes":[{"Method":"a"}]}]}},"Api":{"Service":{"Groups":[{"Routes":[null]}]}}}`,
		`{"Api":{"Service":{"Groups":[{"Routes":[{"Method":"a"},{"Method":"b"}]}],"Groups":[]}}}`,
		`{"Api":{"Service":{"Groups":[{"Routes":[{"AtDoc":{"Properties":{"perm":"a"}}}],"Routes":[{"AtDoc":{"Properties":{}}}]}]}}}`,
		`{"Api":{"Service":{"Name":"n","Groups":[{}]},"Service":null,"Service":{"Groups":[{},{}]}}}`,
		`{"Api":{"Service":{"Name":"n"}},"api":{},"API":{"Service":{"Groups":[{"Routes":[{"Path":"/p"}]}]}}}`,
		`{"Api":{"Service":{"Groups":[{"Routes":[{"RequestType":{"Members":[{"Name":"a"},{"Name":"b"}]}}]}]}},` +
			`"Api":{"Service":{"Groups":[{"Routes":[{"RequestType":{"Members":[{"Tag":"t"}],"Members":null}}]}]}}}`,
		// Numbers at the edges of the grammar, skipped and then read.
		`{"Api":{},"x":[-0,0e+0,1E-0,0.0,-0.0e-0,1e01,123456789012345678901234567890e-999999999]}`,
		`{"Api":{},"x":-00}`, `{"Api":{},"x":0.}`, `{"Api":{},"x":1.0e}`, `{"Api":{},"x":-0x}`,
		`{"Api":{},"Style":-0}`, `{"Api":{},"Style":0e+0}`,
		// Cut off by the end of input inside a token, where Go names the space
		// it makes up past the end.
		`{"Api":{},"x":-`, `{"Api":{},"x":1e`, `{"Api":{},"x":1.`, `{"Api":{},"x":1E+`, `{"Api":{},"x":-  `,
		`{"Api":{},"x":nu`, `{"Api":{},"x":f`, `{"Api":{},"Dir":"\`, `{"Api":{},"Dir":"\u`, `{"Api":{},"Dir":"\u12`,
		`{"Api":{},"Dir":"ab`, "{\"Api\":{},\"x\":-\n",
	}
	nest := func(open, inner, close string, n int) string {
		return strings.Repeat(open, n) + inner + strings.Repeat(close, n)
	}
	docs = append(docs,
		`{"Api":{},"x":[`+nest("[", "", "]", 9998)+`]}`,
		`{"Api":{},"x":[`+nest("[", "", "]", 9999)+`]}`,
		nest("[", "", "]", 10000),
		nest("[", "", "]", 10001),
		`{"Api":{"Service":{"Groups":[`+nest(`{"x":`, "1", "}", 9996)+`]}}}`,
		`{"Api":{"Service":{"Groups":[`+nest(`{"x":`, "1", "}", 9997)+`]}}}`,
		`{"Api":{"Service":{"Groups":[{"Routes":[{"Method":"m","RequestType":{"Members":[`+
			nest(`{"Docs":[`, "", "]}", 4993)+`]}}]}]}}}`,
	)
	out := make([][]byte, len(docs))
	for i, d := range docs {
		out[i] = []byte(d)
	}
	return out
}
