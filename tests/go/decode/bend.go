package main

import (
	"regexp"
	"strconv"
)

// A comparison is trusted once it has rejected wrong answers: with -bend,
// `decode run` bends every error answer of model_dump one of these ways
// before comparing it, and passes only when the comparison rejects each
// document whose answers it bent, and no other.
//
//	columns: every column 7 later;
//	kinds: every error one fixed kind fault.
var bendings = map[string]func(dump string) string{
	"columns": func(dump string) string { return shiftColumn(dump, 7) },
	"kinds":   func(string) string { return "error cannot use number as string at Style (line 1, column 1)\n" },
}

var oursColumn = regexp.MustCompile(`column (\d+)\)\n$`)

// shiftColumn moves the column of an error answer by the given bytes.
func shiftColumn(dump string, by int) string {
	return oursColumn.ReplaceAllStringFunc(dump, func(m string) string {
		n, _ := strconv.Atoi(oursColumn.FindStringSubmatch(m)[1])
		return "column " + strconv.Itoa(n+by) + ")\n"
	})
}
