package main

import (
	"bytes"
	"encoding/json"
	"errors"
	"fmt"
	"sort"
	"strconv"
	"strings"
)

// The input model as the plugin binds it. Field names are the JSON keys;
// encoding/json matches them exactly first, then under case folding.
type Member struct {
	Name string
	Tag  string
}

type TypeDef struct {
	RawName string
	Members []Member
}

type AtDoc struct {
	Properties map[string]string
	Text       string
}

type Route struct {
	Method       string
	Path         string
	Handler      string
	RequestType  *TypeDef
	ResponseType *TypeDef
	AtDoc        AtDoc
}

type Group struct {
	Routes []Route
}

type ServiceSpec struct {
	Name   string
	Groups []Group
}

// Types is only checked by the plugin, which drops it: decoded here so that
// its faults fail the decoding alike, and left out of the dump.
type ApiSpec struct {
	Types   []TypeDef
	Service ServiceSpec
}

type PluginInput struct {
	Api         *ApiSpec
	ApiFilePath string
	Style       string
	Dir         string
}

// The plugin's own rule on top of the decoding, in its words.
const noApiMessage = `no API description: the document has no "Api" object`

// What Go made of a document: a model, or the fault that stopped it.
type goResult struct {
	class string // "model", "syntax", "type" (a value of the wrong kind) or "plugin" (no Api)
	// The model's dump (see dumpModel), or Go's message (the plugin's for
	// "plugin").
	text string
	// The offset Go gives a syntax or kind fault: for a syntax fault the
	// bytes read up to and including the byte it names, for a kind fault
	// the end of a scalar or the byte after an opening bracket.
	offset int64
	kind   *json.UnmarshalTypeError // of "type"
}

// decodeGo decodes doc as the plugin must.
func decodeGo(doc []byte) goResult {
	var in PluginInput
	err := json.Unmarshal(doc, &in)
	var syntax *json.SyntaxError
	var kind *json.UnmarshalTypeError
	switch {
	case errors.As(err, &syntax):
		return goResult{class: "syntax", text: syntax.Error(), offset: syntax.Offset}
	case errors.As(err, &kind):
		return goResult{class: "type", text: err.Error(), offset: kind.Offset, kind: kind}
	case err != nil:
		panic("encoding/json failed otherwise than on syntax or kind: " + err.Error())
	case in.Api == nil:
		return goResult{class: "plugin", text: noApiMessage}
	}
	return goResult{class: "model", text: dumpModel(doc, &in)}
}

// decodeDump is decodeGo's answer as one text: the model's dump, or an
// error line:
//
//	error syntax LINE COLUMN MESSAGE   a syntax fault of the document
//	error type MESSAGE                 a value of the wrong kind
//	error plugin MESSAGE               the document has no Api
func decodeDump(doc []byte) string {
	return decodeGo(doc).dump(doc)
}

func (r goResult) dump(doc []byte) string {
	switch r.class {
	case "syntax":
		line, column := position(doc, r.offset)
		return fmt.Sprintf("error syntax %d %d %s\n", line, column, r.text)
	case "type", "plugin":
		return "error " + r.class + " " + r.text + "\n"
	}
	return r.text
}

// The 1-based line and byte column of the byte a syntax fault names: the
// offset counts the bytes read up to and including it.
func position(doc []byte, offset int64) (int, int) {
	at := int(offset) - 1
	if at < 0 {
		at = 0
	}
	if at > len(doc) {
		at = len(doc)
	}
	line := 1 + bytes.Count(doc[:at], []byte{'\n'})
	column := at - (bytes.LastIndexByte(doc[:at], '\n') + 1) + 1
	return line, column
}

// quote writes s between double quotes: printable ASCII other than '"' and
// '\\' as it is, every other byte as \xHH.
func quote(b *bytes.Buffer, s string) {
	const hex = "0123456789abcdef"
	b.WriteByte('"')
	for i := 0; i < len(s); i++ {
		c := s[i]
		if c >= 0x20 && c < 0x7f && c != '"' && c != '\\' {
			b.WriteByte(c)
		} else {
			b.WriteString(`\x`)
			b.WriteByte(hex[c>>4])
			b.WriteByte(hex[c&15])
		}
	}
	b.WriteByte('"')
}

// The canonical dump: one line per field the plugin reads, "PATH VALUE",
// strings quoted, lists as their length, an absent record or map as
// "none". The first line is "ok".
func dumpModel(doc []byte, in *PluginInput) string {
	var b bytes.Buffer
	str := func(path, value string) {
		b.WriteString(path)
		b.WriteByte(' ')
		quote(&b, value)
		b.WriteByte('\n')
	}
	count := func(path string, n int) {
		b.WriteString(path + " " + strconv.Itoa(n) + "\n")
	}
	typ := func(path string, t *TypeDef) {
		if t == nil {
			b.WriteString(path + " none\n")
			return
		}
		str(path+".RawName", t.RawName)
		count(path+".Members", len(t.Members))
		for i, m := range t.Members {
			p := path + ".Members[" + strconv.Itoa(i) + "]"
			str(p+".Name", m.Name)
			// Of a tag only its perm value is kept, and its json value beside
			// a perm value: the one case in which collection reads it.
			perm := tagValue(m.Tag, "perm")
			str(p+".Tag.perm", perm)
			if perm != "" {
				str(p+".Tag.json", tagValue(m.Tag, "json"))
			} else {
				str(p+".Tag.json", "")
			}
		}
	}
	b.WriteString("ok\n")
	str("ApiFilePath", in.ApiFilePath)
	str("Style", in.Style)
	str("Dir", in.Dir)
	if hasService(doc) {
		b.WriteString("Api.Service present\n")
	} else {
		b.WriteString("Api.Service none\n")
	}
	str("Api.Service.Name", in.Api.Service.Name)
	count("Api.Service.Groups", len(in.Api.Service.Groups))
	for g, group := range in.Api.Service.Groups {
		gp := "Api.Service.Groups[" + strconv.Itoa(g) + "].Routes"
		count(gp, len(group.Routes))
		for r, route := range group.Routes {
			rp := gp + "[" + strconv.Itoa(r) + "]"
			str(rp+".Method", route.Method)
			str(rp+".Path", route.Path)
			str(rp+".Handler", route.Handler)
			typ(rp+".RequestType", route.RequestType)
			typ(rp+".ResponseType", route.ResponseType)
			str(rp+".AtDoc.Text", route.AtDoc.Text)
			// Of the map only perm, summary and public are ever read (an absent
			// key reads as the empty string), and whether there is a map at all.
			props := route.AtDoc.Properties
			if props == nil {
				b.WriteString(rp + ".AtDoc.Properties none\n")
				continue
			}
			str(rp+".AtDoc.Properties.perm", props["perm"])
			str(rp+".AtDoc.Properties.summary", props["summary"])
			str(rp+".AtDoc.Properties.public", props["public"])
			// Keys that would be read but for letter case or surrounding
			// white space, for the hint a route without perm gets.
			var near []string
			for key := range props {
				if isNearKey(key) {
					near = append(near, key)
				}
			}
			sort.Strings(near)
			count(rp+".AtDoc.Properties.near", len(near))
			for _, key := range near {
				str(rp+".AtDoc.Properties.near[]", key)
			}
		}
	}
	return b.String()
}

// presence is true once the document gave an object for it: a null leaves
// it as it was, as null leaves a record.
type presence bool

func (p *presence) UnmarshalJSON(data []byte) error {
	if string(data) != "null" {
		*p = true
	}
	return nil
}

// hasService says whether the document, already decoded without fault, gave
// its Api a Service object: decoded again into a shape that keeps only that.
func hasService(doc []byte) bool {
	var shape struct {
		Api *struct{ Service presence }
	}
	if err := json.Unmarshal(doc, &shape); err != nil || shape.Api == nil {
		return false
	}
	return bool(shape.Api.Service)
}

// isNearKey says whether a property key is perm, summary or public apart
// from letter case or white space at its ends, without being it exactly.
func isNearKey(key string) bool {
	trimmed := strings.TrimSpace(key)
	for _, name := range []string{"perm", "summary", "public"} {
		if key != name && strings.EqualFold(trimmed, name) {
			return true
		}
	}
	return false
}

// tagValue is the value of key in a member's tag text: the tag without its
// enclosing backquotes, the text after the first key:" up to the next
// double quote; for json, the name before any comma, and "-" none.
func tagValue(tag, key string) string {
	tag = strings.TrimLeft(tag, "`")
	tag = strings.TrimRight(tag, "`")
	i := strings.Index(tag, key+":\"")
	if i < 0 {
		return ""
	}
	rest := tag[i+len(key)+2:]
	end := strings.IndexByte(rest, '"')
	if end < 0 {
		return ""
	}
	value := rest[:end]
	if key == "json" {
		if comma := strings.IndexByte(value, ','); comma >= 0 {
			value = value[:comma]
		}
		if value == "-" {
			return ""
		}
	}
	return value
}
