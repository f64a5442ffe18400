// The test of gofmt's layout: for each description, the file grantsmith
// writes with GRANTSMITH_FORMAT=gofmt must be exactly what the gofmt binary
// prints for the file it writes in the fixed layout, and gofmt -l must not
// list it. The descriptions are the given files and generated ones whose
// field names and route keys are long, multi-byte, escaped, very short next
// to very long, and sized to stand exactly at gofmt's alignment threshold.
//
//	layout -grantsmith BIN -gofmt GOFMT [-descriptions N] [-seed S] [-jobs J] [-save DIR] [INPUT...]
//
// INPUT is an input.json; a setup.sh beside it runs first in the working
// directory of each run, and an input whose status file says other than 0
// is skipped. A mismatch prints the first differing line and saves the
// generated description into DIR. Exits 1 on any mismatch.
package main

import (
	"bytes"
	"encoding/json"
	"errors"
	"flag"
	"fmt"
	"os"
	"os/exec"
	"path/filepath"
	"regexp"
	"strconv"
	"strings"
	"sync"
	"sync/atomic"
)

var (
	grantsmith   = flag.String("grantsmith", "", "the grantsmith binary")
	gofmt        = flag.String("gofmt", "gofmt", "the gofmt binary")
	descriptions = flag.Int("descriptions", 300, "generated descriptions to compare")
	seed         = flag.Int64("seed", 1, "the first generated description's seed")
	jobs         = flag.Int("jobs", 2, "comparisons run at once")
	save         = flag.String("save", "", "where the descriptions of mismatches go")
)

var scratch string

func main() {
	flag.Parse()
	if *grantsmith == "" {
		flag.Usage()
		os.Exit(2)
	}
	var err error
	if *grantsmith, err = filepath.Abs(*grantsmith); err != nil {
		fail(err)
	}
	if scratch, err = os.MkdirTemp("", "layout"); err != nil {
		fail(err)
	}
	defer os.RemoveAll(scratch)

	var inputs []input
	for _, name := range flag.Args() {
		in, skip, err := readInput(name)
		if err != nil {
			fail(err)
		}
		if skip != "" {
			fmt.Printf("SKIP %s (%s)\n", name, skip)
			continue
		}
		inputs = append(inputs, in)
	}
	for k := 0; k < *descriptions; k++ {
		s := *seed + int64(k)
		inputs = append(inputs, input{name: fmt.Sprintf("seed %d", s), doc: generate(s), seed: s})
	}
	if err := rejectsAWrongAnswer(inputs); err != nil {
		fail(fmt.Errorf("the comparison is not to be trusted: %v", err))
	}

	var failed atomic.Int32
	work := make(chan input)
	var wg sync.WaitGroup
	for j := 0; j < *jobs; j++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			for in := range work {
				if err := compare(in); err != nil {
					failed.Add(1)
					fmt.Printf("FAIL %s: %v\n", in.name, err)
					saveInput(in)
				}
			}
		}()
	}
	for _, in := range inputs {
		work <- in
	}
	close(work)
	wg.Wait()
	fmt.Printf("layout: %d descriptions, %d differ from gofmt\n", len(inputs), failed.Load())
	if failed.Load() > 0 {
		os.Exit(1)
	}
}

func fail(err error) {
	fmt.Fprintln(os.Stderr, "layout:", err)
	os.Exit(1)
}

type input struct {
	name  string
	doc   []byte
	setup string // a setup.sh to run first, if any
	seed  int64  // of a generated one, else 0
}

func readInput(name string) (in input, skip string, err error) {
	dir := filepath.Dir(name)
	if status, err := os.ReadFile(filepath.Join(dir, "status")); err == nil && strings.TrimSpace(string(status)) != "0" {
		return in, "expected status " + strings.TrimSpace(string(status)), nil
	}
	doc, err := os.ReadFile(name)
	if err != nil {
		return in, "", err
	}
	if d := documentDir(doc); filepath.IsAbs(d) {
		return in, "its absolute Dir would write outside the scratch directory", nil
	}
	in = input{name: name, doc: doc}
	if setup := filepath.Join(dir, "setup.sh"); fileExists(setup) {
		if in.setup, err = filepath.Abs(setup); err != nil {
			return in, "", err
		}
	}
	return in, "", nil
}

func fileExists(name string) bool {
	_, err := os.Stat(name)
	return err == nil
}

// The Dir the plugin takes: the last top-level key equal to "Dir" in any case.
func documentDir(doc []byte) string {
	dec := json.NewDecoder(bytes.NewReader(doc))
	if open, err := dec.Token(); err != nil || open != json.Delim('{') {
		return ""
	}
	dir := ""
	for dec.More() {
		key, err := dec.Token()
		if err != nil {
			return dir
		}
		var value json.RawMessage
		if dec.Decode(&value) != nil {
			return dir
		}
		var s string
		if k, _ := key.(string); strings.EqualFold(k, "dir") && json.Unmarshal(value, &s) == nil {
			dir = s
		}
	}
	return dir
}

// Compares the two layouts of one description.
func compare(in input) error {
	want, got, path, err := layouts(in)
	if err != nil {
		return err
	}
	if err := sameText(want, got); err != nil {
		return err
	}
	return gofmtListsNothing(path)
}

// What gofmt prints for the file in the fixed layout, the file in gofmt's
// layout, and where that one is.
func layouts(in input) (want, got []byte, path string, err error) {
	fixed, _, err := run(in, false)
	if err != nil {
		return nil, nil, "", err
	}
	if got, path, err = run(in, true); err != nil {
		return nil, nil, "", err
	}
	want, err = gofmtOf(fixed)
	return want, got, path, err
}

var successLine = regexp.MustCompile(`^grantsmith: generated (.*) \(\d+ perms, \d+ routes, \d+ field maps\)\n$`)

// Runs grantsmith on the description in a fresh directory, in gofmt's layout
// or the fixed one; the file it wrote and where.
func run(in input, gofmtLayout bool) ([]byte, string, error) {
	dir, err := os.MkdirTemp(scratch, "run")
	if err != nil {
		return nil, "", err
	}
	if in.setup != "" {
		cmd := exec.Command("sh", in.setup)
		cmd.Dir = dir
		if out, err := cmd.CombinedOutput(); err != nil {
			return nil, "", fmt.Errorf("setup.sh: %v\n%s", err, out)
		}
	}
	cmd := exec.Command(*grantsmith)
	cmd.Dir = dir
	cmd.Stdin = bytes.NewReader(in.doc)
	for _, setting := range os.Environ() {
		if !strings.HasPrefix(setting, "GRANTSMITH_FORMAT=") {
			cmd.Env = append(cmd.Env, setting)
		}
	}
	if gofmtLayout {
		cmd.Env = append(cmd.Env, "GRANTSMITH_FORMAT=gofmt")
	}
	var stdout, stderr bytes.Buffer
	cmd.Stdout, cmd.Stderr = &stdout, &stderr
	if err := cmd.Run(); err != nil {
		return nil, "", fmt.Errorf("grantsmith (gofmt layout %v): %v\n%s", gofmtLayout, err, stderr.Bytes())
	}
	m := successLine.FindSubmatch(stdout.Bytes())
	if m == nil {
		return nil, "", fmt.Errorf("unexpected standard output %q", stdout.Bytes())
	}
	path := string(m[1])
	if !filepath.IsAbs(path) {
		path = filepath.Join(dir, path)
	}
	file, err := os.ReadFile(path)
	return file, path, err
}

func gofmtOf(file []byte) ([]byte, error) {
	cmd := exec.Command(*gofmt)
	cmd.Stdin = bytes.NewReader(file)
	var stderr bytes.Buffer
	cmd.Stderr = &stderr
	out, err := cmd.Output()
	if err != nil {
		return nil, fmt.Errorf("gofmt: %v\n%s", err, stderr.Bytes())
	}
	return out, nil
}

func gofmtListsNothing(path string) error {
	out, err := exec.Command(*gofmt, "-l", path).CombinedOutput()
	if err != nil || len(out) > 0 {
		return fmt.Errorf("gofmt -l: %v %s", err, out)
	}
	return nil
}

// Nil when got is want, else where they first differ, long lines cut.
func sameText(want, got []byte) error {
	if bytes.Equal(want, got) {
		return nil
	}
	wantLines := strings.SplitAfter(string(want), "\n")
	gotLines := strings.SplitAfter(string(got), "\n")
	k := 0
	for k < len(wantLines) && k < len(gotLines) && wantLines[k] == gotLines[k] {
		k++
	}
	line := func(lines []string) string {
		if k >= len(lines) {
			return "(none)"
		}
		s := lines[k]
		if len(s) > 300 {
			s = s[:150] + "…" + s[len(s)-150:]
		}
		return strconv.Quote(s)
	}
	return fmt.Errorf("line %d differs from gofmt's:\n    gofmt:      %s\n    grantsmith: %s", k+1, line(wantLines), line(gotLines))
}

// The comparison must reject a file whose padding is one space off: the
// first field line of the first input that has one gets one more.
func rejectsAWrongAnswer(inputs []input) error {
	for _, in := range inputs {
		want, got, path, err := layouts(in)
		if err != nil {
			return err
		}
		if wrong, ok := oneSpaceMore(got); ok {
			return rejects(want, wrong, path)
		}
	}
	return errors.New("no input has a field line to put a wrong space in")
}

func rejects(want, wrong []byte, path string) error {
	if sameText(want, wrong) == nil {
		return errors.New("a field line with one space too many compares equal")
	}
	if err := os.WriteFile(path, wrong, 0o644); err != nil {
		return err
	}
	if gofmtListsNothing(path) == nil {
		return errors.New("gofmt -l does not list a field line with one space too many")
	}
	return nil
}

func oneSpaceMore(file []byte) ([]byte, bool) {
	lines := strings.SplitAfter(string(file), "\n")
	for k, line := range lines {
		if !strings.HasPrefix(line, "\t\t\t\"") {
			continue
		}
		key, err := strconv.QuotedPrefix(line[3:])
		if err != nil {
			continue
		}
		at := 3 + len(key) + 1 // past the colon
		lines[k] = line[:at] + " " + line[at:]
		return []byte(strings.Join(lines, "")), true
	}
	return nil, false
}

func saveInput(in input) {
	if *save == "" || in.seed == 0 {
		return
	}
	if err := os.MkdirAll(*save, 0o755); err == nil {
		name := filepath.Join(*save, fmt.Sprintf("seed-%d.json", in.seed))
		if os.WriteFile(name, in.doc, 0o644) == nil {
			fmt.Printf("    saved as %s\n", name)
		}
	}
}
