package main

import (
	"bufio"
	"flag"
	"fmt"
	"io"
	"os"
	"regexp"
	"strconv"
	"strings"
)

// A comparison is trusted once it has rejected wrong answers: bend serves
// documents as model_dump does, through model_dump, with every error
// answer bent one way, so that a run through it must report each bent
// document a mismatch.
//
//	decode bend -count FILE MODE MODEL_DUMP
//	    MODE columns: every column 7 later; kinds: every error one fixed
//	    kind fault. At the end appends to FILE the number of documents
//	    bent, one line per process.
func bend(args []string) int {
	flags := flag.NewFlagSet("bend", flag.ExitOnError)
	countFile := flags.String("count", "", "file to add the number of bent documents to")
	flags.Parse(args)
	if flags.NArg() != 2 || *countFile == "" {
		usage()
	}
	bent := bendings[flags.Arg(0)]
	if bent == nil {
		usage()
	}
	o, err := startOurs(flags.Arg(1))
	if err != nil {
		fmt.Fprintln(os.Stderr, "bend:", err)
		return 1
	}
	in := bufio.NewReader(os.Stdin)
	out := bufio.NewWriter(os.Stdout)
	documents := 0
	for {
		line, err := in.ReadString('\n')
		if err == io.EOF {
			break
		}
		n, err := strconv.Atoi(strings.TrimSpace(line))
		if err != nil {
			fmt.Fprintf(os.Stderr, "bend: bad length %q\n", line)
			return 1
		}
		doc := make([]byte, n)
		if _, err := io.ReadFull(in, doc); err != nil {
			fmt.Fprintln(os.Stderr, "bend: short document")
			return 1
		}
		results, err := o.decode(doc)
		if err != nil {
			fmt.Fprintln(os.Stderr, "bend:", err)
			return 1
		}
		changed := false
		fmt.Fprintf(out, "%d\n", len(results))
		for _, r := range results {
			dump := r.dump
			if strings.HasPrefix(dump, "error ") {
				dump = bent(dump)
			}
			changed = changed || dump != r.dump
			fmt.Fprintf(out, "%s %d\n%s", r.ways, len(dump), dump)
		}
		if changed {
			documents++
		}
		if err := out.Flush(); err != nil {
			return 1
		}
	}
	if err := o.close(); err != nil {
		fmt.Fprintln(os.Stderr, "bend: model_dump:", err)
		return 1
	}
	f, err := os.OpenFile(*countFile, os.O_WRONLY|os.O_APPEND|os.O_CREATE, 0o644)
	if err == nil {
		_, err = fmt.Fprintf(f, "%d\n", documents)
		if cerr := f.Close(); err == nil {
			err = cerr
		}
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, "bend:", err)
		return 1
	}
	return 0
}

// The ways to bend an error answer of model_dump.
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
