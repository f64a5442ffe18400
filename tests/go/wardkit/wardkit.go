// Package wardkit is a test stand-in for the permission library: only the
// record types that the generated registry file names.
package wardkit

type PermDecl struct {
	Code string
	Name string
}

type RoutePermDecl struct {
	Method   string
	Path     string
	PermCode string
	DataCode string
}

type FieldPermMap struct {
	Request  map[string]string
	Response map[string]string
}
