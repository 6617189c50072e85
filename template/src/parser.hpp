// Turns template text into the tree of ast.hpp.
#pragma once

#include "ast.hpp"
#include "lexer.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tmpl::detail {

// (name, argument count) -> callback; count -1 takes any number of arguments.
using CallbackTable = std::map<std::pair<std::string, int>, std::shared_ptr<const Callback>, std::less<>>;

// Called for each name an `include` or `extends` refers to, so the
// environment can ask its include callback for templates it lacks.
using IncludeNotifier = std::function<void(const std::string &name)>;

// Splits a dotted name ("Files.0.Data", also "Files/0/Data") into its segments.
Path splitPath(std::string_view name);

std::shared_ptr<TemplateData> parseTemplate(std::string_view input, const LexerConfig &config,
                                            const CallbackTable &callbacks,
                                            const IncludeNotifier &onInclude);

} // namespace tmpl::detail
