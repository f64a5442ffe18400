// Command readback prints the tables of a generated registry file, compiled
// in as readback/internal/perms, in the canonical form that dump_tables
// prints for the collection result: compact JSON in which every string is
// the lowercase hex of its bytes, so that any byte compares exactly.
package main

import (
	"encoding/hex"
	"os"
	"sort"
	"strings"

	"readback/internal/perms"
)

func hexString(b *strings.Builder, s string) {
	b.WriteByte('"')
	b.WriteString(hex.EncodeToString([]byte(s)))
	b.WriteByte('"')
}

func row(b *strings.Builder, fields ...string) {
	b.WriteByte('[')
	for i, f := range fields {
		if i > 0 {
			b.WriteByte(',')
		}
		hexString(b, f)
	}
	b.WriteByte(']')
}

// A nil map (no Request: or Response: block) and an empty one print alike.
func fieldMap(b *strings.Builder, m map[string]string) {
	keys := make([]string, 0, len(m))
	for k := range m {
		keys = append(keys, k)
	}
	sort.Strings(keys)
	b.WriteByte('[')
	for i, k := range keys {
		if i > 0 {
			b.WriteByte(',')
		}
		row(b, k, m[k])
	}
	b.WriteByte(']')
}

func main() {
	var b strings.Builder
	b.WriteString(`{"perms":[`)
	for i, p := range perms.Perms {
		if i > 0 {
			b.WriteByte(',')
		}
		row(&b, p.Code, p.Name)
	}
	b.WriteString(`],"routePerms":[`)
	for i, r := range perms.RoutePerms {
		if i > 0 {
			b.WriteByte(',')
		}
		row(&b, r.Method, r.Path, r.PermCode, r.DataCode)
	}
	b.WriteString(`],"fieldPerms":[`)
	keys := make([]string, 0, len(perms.FieldPerms))
	for k := range perms.FieldPerms {
		keys = append(keys, k)
	}
	sort.Strings(keys)
	for i, k := range keys {
		if i > 0 {
			b.WriteByte(',')
		}
		b.WriteByte('[')
		hexString(&b, k)
		b.WriteByte(',')
		fieldMap(&b, perms.FieldPerms[k].Request)
		b.WriteByte(',')
		fieldMap(&b, perms.FieldPerms[k].Response)
		b.WriteByte(']')
	}
	b.WriteString("]}\n")
	if _, err := os.Stdout.WriteString(b.String()); err != nil {
		os.Exit(1)
	}
}
