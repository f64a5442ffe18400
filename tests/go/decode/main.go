// An independent decoder of the plugin's input, and the differential test
// that compares the plugin's binder with it.
//
//	decode decode FILE...
//	    Decodes each file with encoding/json into the model the plugin binds
//	    and prints its canonical dump (or the error), after "== FILE".
//	decode gen SEED
//	    Writes the generated document of SEED to standard output.
//	decode run -ours MODEL_DUMP [-seeds N] [-start S] [-duration D] [-jobs J] [-save DIR] [-bend MODE] [FILE...]
//	    Compares model_dump's dump of every way it reads a document with the
//	    dump of this decoder, for N generated documents from seed S on (or as
//	    many as D allows, when given) and for each FILE. A mismatch prints
//	    the seed and the ways, and saves the document into DIR as
//	    seed-S.json, to be replayed with `run -ours ... DIR/seed-S.json`.
//	    The documents of probes.go are compared first (-probes=false: not).
//	    Exits 1 on any mismatch. With -bend MODE (columns or kinds, see
//	    bend.go), model_dump's error answers are bent first, and the run
//	    passes only when exactly the documents with bent answers mismatch.
//	decode reduce MODEL_DUMP FILE
//	    Prints a smaller document that mismatches as FILE does.
package main

import (
	"bufio"
	"bytes"
	"flag"
	"fmt"
	"io"
	"os"
	"os/exec"
	"path/filepath"
	"sort"
	"strconv"
	"strings"
	"sync"
	"sync/atomic"
	"time"
)

func main() {
	if len(os.Args) < 2 {
		usage()
	}
	switch os.Args[1] {
	case "decode":
		for _, name := range os.Args[2:] {
			doc, err := os.ReadFile(name)
			if err != nil {
				fmt.Fprintln(os.Stderr, err)
				os.Exit(1)
			}
			fmt.Printf("== %s\n%s", name, decodeDump(doc))
		}
	case "gen":
		if len(os.Args) != 3 {
			usage()
		}
		seed, err := strconv.ParseInt(os.Args[2], 10, 64)
		if err != nil {
			usage()
		}
		os.Stdout.Write(generate(seed))
	case "run":
		os.Exit(run(os.Args[2:]))
	case "reduce":
		os.Exit(reduce(os.Args[2:]))
	default:
		usage()
	}
}

func usage() {
	fmt.Fprintln(os.Stderr, "usage: decode decode FILE... | gen SEED | run -ours MODEL_DUMP [-seeds N] [-start S] [-duration D] [-jobs J] [-save DIR] [-bend columns|kinds] [FILE...]"+
		" | reduce MODEL_DUMP FILE")
	os.Exit(2)
}

// A document to compare: generated from a seed, or read from a file.
type job struct {
	name  string
	seed  int64
	file  string
	probe int // 1 + its index in probes()
}

// ours holds one model_dump process serving documents.
type ours struct {
	cmd *exec.Cmd
	in  io.WriteCloser
	out *bufio.Reader
	// How long one document may take, every way: a reader that waits for
	// input that never comes, or loops, is killed then and its document
	// reported, where it would stall the run.
	deadline time.Duration
}

// Far more than any document takes, even under a sanitizer.
const oursDeadline = 5 * time.Minute

func startOurs(path string) (*ours, error) {
	cmd := exec.Command(path)
	cmd.Stderr = os.Stderr
	in, err := cmd.StdinPipe()
	if err != nil {
		return nil, err
	}
	out, err := cmd.StdoutPipe()
	if err != nil {
		return nil, err
	}
	if err := cmd.Start(); err != nil {
		return nil, err
	}
	return &ours{cmd, in, bufio.NewReaderSize(out, 1<<20), oursDeadline}, nil
}

type result struct {
	ways string
	dump string
}

func (o *ours) decode(doc []byte) ([]result, error) {
	// Killing the process ends the exchange below: its pipes close.
	timer := time.AfterFunc(o.deadline, func() { _ = o.cmd.Process.Kill() })
	results, err := o.exchange(doc)
	if !timer.Stop() {
		return nil, fmt.Errorf("model_dump gave no answer within %v, and was killed", o.deadline)
	}
	return results, err
}

func (o *ours) exchange(doc []byte) ([]result, error) {
	if _, err := fmt.Fprintf(o.in, "%d\n", len(doc)); err != nil {
		return nil, err
	}
	if _, err := o.in.Write(doc); err != nil {
		return nil, err
	}
	line, err := o.out.ReadString('\n')
	if err != nil {
		return nil, fmt.Errorf("model_dump ended: %v", err)
	}
	n, err := strconv.Atoi(strings.TrimSpace(line))
	if err != nil {
		return nil, fmt.Errorf("model_dump: bad count %q", line)
	}
	results := make([]result, n)
	for i := range results {
		line, err := o.out.ReadString('\n')
		if err != nil {
			return nil, fmt.Errorf("model_dump ended: %v", err)
		}
		ways, size, _ := strings.Cut(strings.TrimSpace(line), " ")
		k, err := strconv.Atoi(size)
		if err != nil {
			return nil, fmt.Errorf("model_dump: bad header %q", line)
		}
		dump := make([]byte, k)
		if _, err := io.ReadFull(o.out, dump); err != nil {
			return nil, fmt.Errorf("model_dump ended: %v", err)
		}
		results[i] = result{ways, string(dump)}
	}
	return results, nil
}

// Ends model_dump; an error when it did not exit cleanly (a sanitizer's
// report at exit, say).
func (o *ours) close() error {
	o.in.Close()
	return o.cmd.Wait()
}

// The first lines where two dumps differ, for the report.
func firstDifference(want, got string) string {
	w := strings.SplitAfter(want, "\n")
	g := strings.SplitAfter(got, "\n")
	short := func(s string) string {
		s = strings.TrimSuffix(s, "\n")
		if len(s) > 300 {
			s = s[:300] + "..."
		}
		return s
	}
	for i := 0; i < len(w) || i < len(g); i++ {
		var a, b string
		if i < len(w) {
			a = w[i]
		}
		if i < len(g) {
			b = g[i]
		}
		if a != b {
			return fmt.Sprintf("      first difference at line %d:\n      - go:   %s\n      + ours: %s\n", i+1, short(a), short(b))
		}
	}
	return ""
}

func run(args []string) int {
	flags := flag.NewFlagSet("run", flag.ExitOnError)
	oursPath := flags.String("ours", "", "the model_dump executable")
	seeds := flags.Int64("seeds", 0, "number of generated documents")
	start := flags.Int64("start", 1, "first seed")
	duration := flags.Duration("duration", 0, "stop generating after this long (0: after -seeds documents)")
	jobs := flags.Int("jobs", 2, "documents compared at once")
	save := flags.String("save", ".", "directory for the documents of mismatches")
	probesToo := flags.Bool("probes", true, "compare the hand-written documents of probes.go too")
	bendMode := flags.String("bend", "", "bend model_dump's error answers this way (bend.go) and expect exactly those documents rejected")
	flags.Parse(args)
	if *oursPath == "" {
		usage()
	}
	bending := bendings[*bendMode]
	if *bendMode != "" && bending == nil {
		usage()
	}

	queue := make(chan job)
	go func() {
		if *probesToo {
			for i := range probes() {
				queue <- job{name: "probe " + strconv.Itoa(i), probe: i + 1}
			}
		}
		for _, f := range flags.Args() {
			queue <- job{name: f, file: f}
		}
		deadline := time.Now().Add(*duration)
		for s := *start; *duration > 0 || s < *start+*seeds; s++ {
			if *duration > 0 && time.Now().After(deadline) {
				break
			}
			queue <- job{name: "seed " + strconv.FormatInt(s, 10), seed: s}
		}
		close(queue)
	}()

	var compared, failed, bytesRead, bent atomic.Int64
	var mu sync.Mutex // one report at a time, and outcomes
	outcomes := map[string]int{}
	var wg sync.WaitGroup
	began := time.Now()
	for i := 0; i < *jobs; i++ {
		o, err := startOurs(*oursPath)
		if err != nil {
			fmt.Fprintln(os.Stderr, "difftest:", err)
			return 1
		}
		wg.Add(1)
		go func() {
			defer wg.Done()
			defer func() {
				if err := o.close(); err != nil {
					mu.Lock()
					fmt.Printf("FAIL model_dump: %v\n", err)
					mu.Unlock()
					failed.Add(1)
				}
			}()
			for j := range queue {
				var doc []byte
				if j.file != "" {
					var err error
					if doc, err = os.ReadFile(j.file); err != nil {
						mu.Lock()
						fmt.Printf("FAIL %s: %v\n", j.name, err)
						mu.Unlock()
						failed.Add(1)
						continue
					}
				} else if j.probe > 0 {
					doc = probes()[j.probe-1]
				} else {
					doc = generate(j.seed)
				}
				want := decodeGo(doc)
				results, err := o.decode(doc)
				if err == nil && len(results) == 0 {
					err = fmt.Errorf("model_dump gave no dump")
				}
				if err != nil {
					// This model_dump is gone: its worker stops, the others go on.
					path := saveDoc(*save, j, doc)
					mu.Lock()
					fmt.Printf("FAIL %s (%d bytes, saved as %s): %v\n", j.name, len(doc), path, err)
					mu.Unlock()
					failed.Add(1)
					return
				}
				compared.Add(1)
				bytesRead.Add(int64(len(doc)))
				bentHere := false
				if bending != nil {
					for i := range results {
						if strings.HasPrefix(results[i].dump, "error ") {
							if b := bending(results[i].dump); b != results[i].dump {
								results[i].dump = b
								bentHere = true
							}
						}
					}
				}
				if bentHere {
					bent.Add(1)
				}
				var report bytes.Buffer
				for i, r := range results {
					outcome, why := compare(doc, want, r.dump)
					if i == 0 {
						mu.Lock()
						outcomes[outcome]++
						mu.Unlock()
					}
					if why != "" {
						fmt.Fprintf(&report, "    ways %s: %s\n%s", r.ways, why, firstDifference(want.dump(doc), r.dump))
					}
				}
				rejected := report.Len() > 0
				if bending != nil && rejected != bentHere {
					failed.Add(1)
					path := saveDoc(*save, j, doc)
					what := "its bent answers were taken"
					if rejected {
						what = "rejected, although no answer of it was bent"
					}
					mu.Lock()
					fmt.Printf("FAIL %s (%d bytes, saved as %s): %s\n%s", j.name, len(doc), path, what, report.String())
					mu.Unlock()
				} else if bending == nil && rejected {
					failed.Add(1)
					path := saveDoc(*save, j, doc)
					mu.Lock()
					fmt.Printf("FAIL %s (%d bytes, saved as %s)\n%s", j.name, len(doc), path, report.String())
					mu.Unlock()
				}
			}
		}()
	}
	wg.Wait()
	fmt.Printf("difftest: %d documents (%.1f MB) compared in %.0f s, %d mismatched\n", compared.Load(),
		float64(bytesRead.Load())/1e6, time.Since(began).Seconds(), failed.Load())
	names := make([]string, 0, len(outcomes))
	for name := range outcomes {
		names = append(names, name)
	}
	sort.Strings(names)
	for _, name := range names {
		fmt.Printf("  %6d %s\n", outcomes[name], name)
	}
	if bending != nil {
		if bent.Load() == 0 {
			fmt.Printf("FAIL -bend %s: no answer was bent, so the comparison was not put to the test\n", *bendMode)
			return 1
		}
		if failed.Load() == 0 {
			fmt.Printf("difftest -bend %s: each of the %d documents with bent answers was rejected, and no other\n",
				*bendMode, bent.Load())
		}
	}
	if failed.Load() > 0 || compared.Load() == 0 {
		return 1
	}
	return 0
}

// Writes the document of a generated mismatch where it can be replayed;
// a file is named as it is.
func saveDoc(dir string, j job, doc []byte) string {
	if j.file != "" {
		return j.file
	}
	name := "seed-" + strconv.FormatInt(j.seed, 10) + ".json"
	if j.probe > 0 {
		name = "probe-" + strconv.Itoa(j.probe-1) + ".json"
	}
	path := filepath.Join(dir, name)
	if err := os.MkdirAll(dir, 0o755); err == nil {
		if err := os.WriteFile(path, doc, 0o644); err == nil {
			return path
		}
	}
	return "(not saved)"
}
