// grantsmith: reads an API description on stdin, writes the permission registry.
#include <unistd.h>

#include <string>
#include <variant>

#include "collect.h"
#include "generate.h"
#include "input.h"
#include "out_buffer.h"

// Every message has been written with write(2), so nothing is left to flush;
// the model and the result go with the process rather than being freed one
// allocation at a time, which on large descriptions costs more than writing.
[[noreturn]] static void finish(int status) { _exit(status); }

[[noreturn]] static void failWith(std::string_view prefix, const Error& err) {
  std::string message = "grantsmith: ";
  message += prefix;
  message += ": ";
  message += err.text;
  message += '\n';
  writeAll(STDERR_FILENO, message);
  finish(1);
}

int main() {
  auto input = readInput();
  if (auto* err = std::get_if<Error>(&input)) failWith("读取输入失败", *err);
  const PluginInput& model = std::get<PluginInput>(input);
  collectResult result = collect(model);
  if (auto err = generate(result, model.Dir)) failWith("生成失败", *err);
  finish(0);
}
