// Running zfncmp for the jump, where several directories are candidates: the
// chooser on the terminal, the pick read back, and the terminal given back
// should zfncmp be killed where it could not give it back itself.
#pragma once

#include <string>

struct chooser_outcome {
  enum { picked, cancelled, said, killed, failed } how;
  // picked: the path delivered, the index's bytes; said: zfncmp's own
  // words (a chooser it could not show); failed: why.
  std::string text;
};

// Runs the zfncmp beside this program over the index at `index` (a path it
// opens itself: the index, whose table of names it then reads too, or
// /dev/fd/N for a descriptor open across exec) for `key`, with SIGTSTP
// ignored: the shell waits for the answer and no job control could resume
// a stopped chooser. Candidates of equal weight go by the record of use
// whose log is `use_record` (ZFN_USE in zfncmp's environment), or by name
// when it is empty. The terminal's modes are saved before and put back
// after, and when a signal killed zfncmp its screen is given back too (the
// alternate screen left, or the rows of a page below the prompt erased):
// `killed` then names the signal in `text`.
chooser_outcome run_chooser(const std::string& index, const std::string& key,
                            const std::string& use_record);
