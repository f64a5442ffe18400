// grantsmith: reads an API description on stdin, writes the permission registry.
#include <unistd.h>

#include <string>
#include <variant>

#include "collect.h"
#include "generate.h"
#include "input.h"
#include "out_buffer.h"

static int failWith(std::string_view prefix, const Error& err) {
  std::string message = "grantsmith: ";
  message += prefix;
  message += ": ";
  message += err.text;
  message += '\n';
  writeAll(STDERR_FILENO, message);
  return 1;
}

int main() {
  auto input = readInput();
  if (auto* err = std::get_if<Error>(&input)) return failWith("读取输入失败", *err);
  const PluginInput& model = std::get<PluginInput>(input);
  collectResult result = collect(model);
  if (auto err = generate(result, model.Dir)) return failWith("生成失败", *err);
  return 0;
}
