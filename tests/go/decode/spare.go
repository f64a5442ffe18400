package main

import "encoding/json"

// When a key of a list comes again in a record, encoding/json decodes the
// new list into the old slice: element i into the old element i, merging
// with it, and the length cut to the new list's at the end. Past that
// length the slice keeps its capacity and what it held, so a later, longer
// list (its key a third time) decodes its elements into the leftovers of
// the first one. The plugin merges as Go does but starts every element past
// the current length afresh, as a slice with no spare capacity would.
//
// The records below are the model's with each list in a spareFree, which
// hands encoding/json the slice cut to its length: the same decoding in all
// else, so a dump that matches this one but not Go's differs by the
// leftovers alone.
type spareFree[T any] []T

func (l *spareFree[T]) UnmarshalJSON(b []byte) error {
	s := []T(*l)
	s = s[:len(s):len(s)]
	err := json.Unmarshal(b, &s)
	*l = s
	return err
}

type spareFreeTypeDef struct {
	RawName string
	Members spareFree[Member]
}

type spareFreeRoute struct {
	Method       string
	Path         string
	Handler      string
	RequestType  *spareFreeTypeDef
	ResponseType *spareFreeTypeDef
	AtDoc        AtDoc
}

type spareFreeGroup struct {
	Routes spareFree[spareFreeRoute]
}

type spareFreeApi struct {
	Types   spareFree[spareFreeTypeDef]
	Service struct {
		Name   string
		Groups spareFree[spareFreeGroup]
	}
}

type spareFreeInput struct {
	Api         *spareFreeApi
	ApiFilePath string
	Style       string
	Dir         string
}

// decodeSpareFree is the dump of doc decoded with no spare capacity kept,
// for a document that Go decodes into a model.
func decodeSpareFree(doc []byte) (string, bool) {
	var in spareFreeInput
	if err := json.Unmarshal(doc, &in); err != nil || in.Api == nil {
		return "", false
	}
	typ := func(t *spareFreeTypeDef) *TypeDef {
		if t == nil {
			return nil
		}
		return &TypeDef{RawName: t.RawName, Members: t.Members}
	}
	out := PluginInput{Api: &ApiSpec{}, ApiFilePath: in.ApiFilePath, Style: in.Style, Dir: in.Dir}
	out.Api.Service.Name = in.Api.Service.Name
	for _, g := range in.Api.Service.Groups {
		var routes []Route
		for _, r := range g.Routes {
			routes = append(routes, Route{Method: r.Method, Path: r.Path, Handler: r.Handler,
				RequestType: typ(r.RequestType), ResponseType: typ(r.ResponseType), AtDoc: r.AtDoc})
		}
		out.Api.Service.Groups = append(out.Api.Service.Groups, Group{Routes: routes})
	}
	return dumpModel(doc, &out), true
}
