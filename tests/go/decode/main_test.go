package main

import (
	"os"
	"path/filepath"
	"strings"
	"testing"
	"time"
)

// A model_dump that reads every document and never answers, as a reader
// waiting for input that never comes does: the exchange must end at the
// deadline with an error naming it, not stall the run.
func TestOursThatNeverAnswersIsKilledAtTheDeadline(t *testing.T) {
	path := filepath.Join(t.TempDir(), "silent")
	if err := os.WriteFile(path, []byte("#!/bin/sh\ncat >/dev/null\n"), 0o755); err != nil {
		t.Fatal(err)
	}
	o, err := startOurs(path)
	if err != nil {
		t.Fatal(err)
	}
	o.deadline = 200 * time.Millisecond
	done := make(chan error, 1)
	go func() {
		_, err := o.decode([]byte(`{"Api":{}}`))
		done <- err
	}()
	select {
	case err := <-done:
		if err == nil || !strings.Contains(err.Error(), "no answer within 200ms") {
			t.Fatalf("decode gave %v, want the deadline's error", err)
		}
	case <-time.After(10 * time.Second):
		t.Fatal("decode did not return: a silent model_dump stalls the run")
	}
	if err := o.close(); err == nil {
		t.Error("the killed model_dump exited cleanly")
	}
}
