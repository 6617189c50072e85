// Word lists of the highlighter's languages, each in insertion order; a word listed twice
// is stored twice.

#include "highlighter/keyword_tables.h"

namespace CodeHighlight::Words {

namespace {

// Commands and condition operators of CMake, gathered in one list. It holds the flow commands (if,
// foreach, while, function, macro and their end forms), the project and target commands, the
// ctest_ commands, a run of older commands such as exec_program and write_file, and then the words
// used inside conditions, from "and", "or" and "not" to "exists", "strequal", "version_less" and
// "in_list". Every entry is lower case except "ADD_COMPILE_OPTIONS", which is listed beside its
// lower-case form "add_compile_options".
constexpr const char *cmake_reservedWords[] = {
    "break", "cmake_host_system_information", "cmake_minimum_required", "cmake_parse_arguments",
    "cmake_policy", "configure_file", "continue", "elseif", "else", "endforeach", "endfunction",
    "endif", "endmacro", "endwhile", "execute_process", "file", "find_file", "find_library",
    "find_package", "find_path", "find_program", "foreach", "function", "get_cmake_property",
    "get_directory_property", "get_filename_component", "get_property", "if", "include",
    "include_guard", "list", "macro", "mark_as_advanced", "math", "message", "option", "return",
    "separate_arguments", "set_directory_properties", "set", "set_property", "site_name", "string",
    "unset", "variable_watch", "while", "add_compile_definitions", "add_compile_options",
    "ADD_COMPILE_OPTIONS", "add_custom_command", "add_custom_target", "add_definitions",
    "add_dependencies", "add_executable", "add_library", "add_link_options", "add_subdirectory",
    "add_test", "aux_source_directory", "build_command", "create_test_sourcelist",
    "define_property", "enable_language", "enable_testing", "export", "fltk_wrap_ui",
    "get_source_file_property", "get_target_property", "get_test_property", "include_directories",
    "include_external_msproject", "include_regular_expression", "install", "link_directories",
    "link_libraries", "load_cache", "project", "qt_wrap_cpp", "qt_wrap_ui", "remove_definitions",
    "set_source_files_properties", "set_target_properties", "set_tests_properties", "source_group",
    "target_compile_definitions", "target_compile_features", "target_compile_options",
    "target_include_directories", "target_link_directories", "target_link_libraries",
    "target_link_options", "target_sources", "try_compile", "try_run", "ctest_build",
    "ctest_configure", "ctest_coverage", "ctest_empty_binary_directory", "ctest_memcheck",
    "ctest_read_custom_files", "ctest_run_script", "ctest_sleep", "ctest_start", "ctest_submit",
    "ctest_test", "ctest_update", "ctest_upload", "build_name", "exec_program",
    "export_library_dependencies", "install_files", "install_programs", "install_targets",
    "load_command", "make_directory", "output_required_files", "remove", "subdir_depends",
    "subdirs", "use_mangled_mesa", "utility_source", "variable_requires", "write_file",
    "qt5_use_modules", "qt5_use_package", "qt5_wrap_cpp", "and", "or", "not", "command", "policy",
    "target", "test", "exists", "is_newer_than", "is_directory", "is_symlink", "is_absolute",
    "matches", "less", "greater", "equal", "less_equal", "greater_equal", "strless", "strgreater",
    "strequal", "strless_equal", "strgreater_equal", "version_less", "version_greater",
    "version_equal", "version_less_equal", "version_greater_equal", "in_list", "defined",
};

// Property names, in runs that follow the scope they belong to: global properties first, then
// directory, target, test, source-file and cache properties. A name that belongs to several
// scopes, such as "LABELS", "COMPILE_DEFINITIONS" or "RULE_LAUNCH_COMPILE", appears once in each
// run. Most entries are upper case with underscores, but a few keep mixed case as written, for
// example "EchoString", "Fortran_FORMAT" and "GNUtoMS", so they are stored in exactly that form.
constexpr const char *cmake_builtinNames[] = {
    "ALLOW_DUPLICATE_CUSTOM_TARGETS", "AUTOGEN_TARGETS_FOLDER", "AUTOMOC_TARGETS_FOLDER",
    "DEBUG_CONFIGURATIONS", "DISABLED_FEATURES", "ENABLED_FEATURES", "ENABLED_LANGUAGES",
    "FIND_LIBRARY_USE_LIB64_PATHS", "FIND_LIBRARY_USE_OPENBSD_VERSIONING",
    "GLOBAL_DEPENDS_DEBUG_MODE", "GLOBAL_DEPENDS_NO_CYCLES", "IN_TRY_COMPILE", "PACKAGES_FOUND",
    "PACKAGES_NOT_FOUND", "JOB_POOLS", "PREDEFINED_TARGETS_FOLDER", "ECLIPSE_EXTRA_NATURES",
    "REPORT_UNDEFINED_PROPERTIES", "RULE_LAUNCH_COMPILE", "RULE_LAUNCH_CUSTOM", "RULE_LAUNCH_LINK",
    "RULE_MESSAGES", "TARGET_ARCHIVES_MAY_BE_SHARED_LIBS", "TARGET_SUPPORTS_SHARED_LIBS",
    "USE_FOLDERS", "ADDITIONAL_MAKE_CLEAN_FILES", "CACHE_VARIABLES", "CLEAN_NO_CUSTOM",
    "CMAKE_CONFIGURE_DEPENDS", "COMPILE_DEFINITIONS", "COMPILE_OPTIONS", "DEFINITIONS",
    "EXCLUDE_FROM_ALL", "IMPLICIT_DEPENDS_INCLUDE_TRANSFORM", "INCLUDE_DIRECTORIES",
    "INCLUDE_REGULAR_EXPRESSION", "INTERPROCEDURAL_OPTIMIZATION", "LINK_DIRECTORIES",
    "LISTFILE_STACK", "MACROS", "PARENT_DIRECTORY", "RULE_LAUNCH_COMPILE", "RULE_LAUNCH_CUSTOM",
    "RULE_LAUNCH_LINK", "TEST_INCLUDE_FILE", "VARIABLES", "ALIASED_TARGET",
    "ARCHIVE_OUTPUT_DIRECTORY", "ARCHIVE_OUTPUT_NAME", "AUTOGEN_TARGET_DEPENDS",
    "AUTOMOC_MOC_OPTIONS", "AUTOMOC", "AUTOUIC", "AUTOUIC_OPTIONS", "AUTORCC", "AUTORCC_OPTIONS",
    "BUILD_WITH_INSTALL_RPATH", "BUNDLE_EXTENSION", "BUNDLE", "COMPATIBLE_INTERFACE_BOOL",
    "COMPATIBLE_INTERFACE_NUMBER_MAX", "COMPATIBLE_INTERFACE_NUMBER_MIN",
    "COMPATIBLE_INTERFACE_STRING", "COMPILE_DEFINITIONS", "COMPILE_FLAGS", "COMPILE_OPTIONS",
    "DEBUG_POSTFIX", "DEFINE_SYMBOL", "EchoString", "ENABLE_EXPORTS", "EXCLUDE_FROM_ALL",
    "EXCLUDE_FROM_DEFAULT_BUILD", "EXPORT_NAME", "FOLDER", "Fortran_FORMAT",
    "Fortran_MODULE_DIRECTORY", "FRAMEWORK", "GENERATOR_FILE_NAME", "GNUtoMS", "HAS_CXX",
    "IMPLICIT_DEPENDS_INCLUDE_TRANSFORM", "IMPORTED_CONFIGURATIONS", "IMPORTED_IMPLIB",
    "IMPORTED_LINK_DEPENDENT_LIBRARIES", "IMPORTED_LINK_INTERFACE_LANGUAGES",
    "IMPORTED_LINK_INTERFACE_LIBRARIES", "IMPORTED_LINK_INTERFACE_MULTIPLICITY",
    "IMPORTED_LOCATION", "IMPORTED_NO_SONAME", "IMPORTED", "IMPORTED_SONAME", "IMPORT_PREFIX",
    "IMPORT_SUFFIX", "INCLUDE_DIRECTORIES", "INSTALL_NAME_DIR", "INSTALL_RPATH",
    "INSTALL_RPATH_USE_LINK_PATH", "INTERFACE_AUTOUIC_OPTIONS", "INTERFACE_COMPILE_DEFINITIONS",
    "INTERFACE_COMPILE_OPTIONS", "INTERFACE_INCLUDE_DIRECTORIES", "INTERFACE_LINK_LIBRARIES",
    "INTERFACE_POSITION_INDEPENDENT_CODE", "INTERFACE_SYSTEM_INCLUDE_DIRECTORIES",
    "INTERPROCEDURAL_OPTIMIZATION", "JOB_POOL_COMPILE", "JOB_POOL_LINK", "LABELS",
    "LIBRARY_OUTPUT_DIRECTORY", "LIBRARY_OUTPUT_NAME", "LINK_DEPENDS_NO_SHARED", "LINK_DEPENDS",
    "LINKER_LANGUAGE", "LINK_FLAGS", "LINK_INTERFACE_LIBRARIES", "LINK_INTERFACE_MULTIPLICITY",
    "LINK_LIBRARIES", "LINK_SEARCH_END_STATIC", "LINK_SEARCH_START_STATIC", "LOCATION",
    "MACOSX_BUNDLE_INFO_PLIST", "MACOSX_BUNDLE", "MACOSX_FRAMEWORK_INFO_PLIST", "MACOSX_RPATH",
    "NO_SONAME", "NO_SYSTEM_FROM_IMPORTED", "OSX_ARCHITECTURES", "OUTPUT_NAME", "PDB_NAME",
    "PDB_OUTPUT_DIRECTORY", "POSITION_INDEPENDENT_CODE", "POST_INSTALL_SCRIPT", "PREFIX",
    "PROPERTY", "PRE_INSTALL_SCRIPT", "PRIVATE_HEADER", "PROJECT_LABEL", "PUBLIC_HEADER",
    "RESOURCE", "RULE_LAUNCH_COMPILE", "RULE_LAUNCH_CUSTOM", "RULE_LAUNCH_LINK",
    "RUNTIME_OUTPUT_DIRECTORY", "RUNTIME_OUTPUT_NAME", "SKIP_BUILD_RPATH", "SOURCES", "SOVERSION",
    "STATIC_LIBRARY_FLAGS", "SUFFIX", "TARGET", "TYPE", "VERSION", "VISIBILITY_INLINES_HIDDEN",
    "VS_DOTNET_REFERENCES", "VS_DOTNET_TARGET_FRAMEWORK_VERSION", "VS_GLOBAL_KEYWORD",
    "VS_GLOBAL_PROJECT_TYPES", "VS_GLOBAL_ROOTNAMESPACE", "VS_KEYWORD", "VS_SCC_AUXPATH",
    "VS_SCC_LOCALPATH", "VS_SCC_PROJECTNAME", "VS_SCC_PROVIDER", "VS_WINRT_EXTENSIONS",
    "VS_WINRT_REFERENCES", "WIN32_EXECUTABLE", "ATTACHED_FILES_ON_FAIL", "ATTACHED_FILES", "COST",
    "DEPENDS", "ENVIRONMENT", "FAIL_REGULAR_EXPRESSION", "LABELS", "MEASUREMENT",
    "PASS_REGULAR_EXPRESSION", "PROCESSORS", "REQUIRED_FILES", "RESOURCE_LOCK", "RUN_SERIAL",
    "SKIP_RETURN_CODE", "TIMEOUT", "WILL_FAIL", "WORKING_DIRECTORY", "ABSTRACT", "AUTOUIC_OPTIONS",
    "AUTORCC_OPTIONS", "COMPILE_DEFINITIONS", "COMPILE_FLAGS", "EXTERNAL_OBJECT", "Fortran_FORMAT",
    "GENERATED", "HEADER_FILE_ONLY", "KEEP_EXTENSION", "LABELS", "LOCATION",
    "MACOSX_PACKAGE_LOCATION", "OBJECT_DEPENDS", "OBJECT_OUTPUTS", "SYMBOLIC", "WRAP_EXCLUDE",
    "ADVANCED", "HELPSTRING", "MODIFIED", "STRINGS", "TYPE", "VALUE",
};

// The boolean words of CMake, each in an all-lower and an all-upper spelling; mixed spellings such
// as "On" or "False" are not in the list. The lower-case "true" and "false" also appear in the
// constant lists of several other languages below, but each language keeps its own array.
constexpr const char *cmake_constantWords[] = {
    "on", "off", "ON", "OFF", "true", "false", "TRUE", "FALSE",
};

// Variable names CMake defines or reads: informational variables (CMAKE_BINARY_DIR,
// CMAKE_CURRENT_LIST_FILE and the like), PROJECT_ variables, variables that change behaviour
// (CMAKE_BUILD_TYPE, CMAKE_INSTALL_PREFIX), platform flags with no prefix (APPLE, UNIX, WIN32, the
// MSVC names, CYGWIN) and the CPACK_ variables at the end. Every entry is upper case apart from
// the few that embed "Fortran" or "GNUtoMS".
constexpr const char *cmake_specialWords[] = {
    "CMAKE_ARGC", "CMAKE_ARGV0", "CMAKE_AR", "CMAKE_BINARY_DIR", "CMAKE_BUILD_TOOL",
    "CMAKE_CACHEFILE_DIR", "CMAKE_CACHE_MAJOR_VERSION", "CMAKE_CACHE_MINOR_VERSION",
    "CMAKE_CACHE_PATCH_VERSION", "CMAKE_CFG_INTDIR", "CMAKE_COMMAND", "CMAKE_CROSSCOMPILING",
    "CMAKE_CTEST_COMMAND", "CMAKE_CURRENT_BINARY_DIR", "CMAKE_CURRENT_LIST_DIR",
    "CMAKE_CURRENT_LIST_FILE", "CMAKE_CURRENT_LIST_LINE", "CMAKE_CURRENT_SOURCE_DIR",
    "CMAKE_DL_LIBS", "CMAKE_EDIT_COMMAND", "CMAKE_EXECUTABLE_SUFFIX", "CMAKE_EXTRA_GENERATOR",
    "CMAKE_EXTRA_SHARED_LIBRARY_SUFFIXES", "CMAKE_GENERATOR", "CMAKE_GENERATOR_TOOLSET",
    "CMAKE_HOME_DIRECTORY", "CMAKE_IMPORT_LIBRARY_PREFIX", "CMAKE_IMPORT_LIBRARY_SUFFIX",
    "CMAKE_JOB_POOL_COMPILE", "CMAKE_JOB_POOL_LINK", "CMAKE_LINK_LIBRARY_SUFFIX",
    "CMAKE_MAJOR_VERSION", "CMAKE_MAKE_PROGRAM", "CMAKE_MINIMUM_REQUIRED_VERSION",
    "CMAKE_MINOR_VERSION", "CMAKE_PARENT_LIST_FILE", "CMAKE_PATCH_VERSION", "CMAKE_PROJECT_NAME",
    "CMAKE_RANLIB", "CMAKE_ROOT", "CMAKE_SCRIPT_MODE_FILE", "CMAKE_SHARED_LIBRARY_PREFIX",
    "CMAKE_SHARED_LIBRARY_SUFFIX", "CMAKE_SHARED_MODULE_PREFIX", "CMAKE_SHARED_MODULE_SUFFIX",
    "CMAKE_SIZEOF_VOID_P", "CMAKE_SKIP_INSTALL_RULES", "CMAKE_SKIP_RPATH", "CMAKE_SOURCE_DIR",
    "CMAKE_STANDARD_LIBRARIES", "CMAKE_STATIC_LIBRARY_PREFIX", "CMAKE_STATIC_LIBRARY_SUFFIX",
    "CMAKE_TOOLCHAIN_FILE", "CMAKE_TWEAK_VERSION", "CMAKE_VERBOSE_MAKEFILE", "CMAKE_VERSION",
    "CMAKE_VS_DEVENV_COMMAND", "CMAKE_VS_INTEL_Fortran_PROJECT_VERSION", "CMAKE_VS_MSBUILD_COMMAND",
    "CMAKE_VS_MSDEV_COMMAND", "CMAKE_VS_PLATFORM_TOOLSET", "CMAKE_XCODE_PLATFORM_TOOLSET",
    "PROJECT_BINARY_DIR", "PROJECT_SOURCE_DIR", "PROJECT_VERSION", "PROJECT_VERSION_MAJOR",
    "PROJECT_VERSION_MINOR", "PROJECT_VERSION_PATCH", "PROJECT_VERSION_TWEAK", "BUILD_SHARED_LIBS",
    "CMAKE_ABSOLUTE_DESTINATION_FILES", "CMAKE_APPBUNDLE_PATH", "CMAKE_AUTOMOC_RELAXED_MODE",
    "CMAKE_BACKWARDS_COMPATIBILITY", "CMAKE_BUILD_TYPE", "CMAKE_COLOR_MAKEFILE",
    "CMAKE_CONFIGURATION_TYPES", "CMAKE_DEBUG_TARGET_PROPERTIES", "CMAKE_ERROR_DEPRECATED",
    "CMAKE_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION", "CMAKE_SYSROOT", "CMAKE_FIND_LIBRARY_PREFIXES",
    "CMAKE_FIND_LIBRARY_SUFFIXES", "CMAKE_FIND_NO_INSTALL_PREFIX",
    "CMAKE_FIND_PACKAGE_WARN_NO_MODULE", "CMAKE_FIND_ROOT_PATH",
    "CMAKE_FIND_ROOT_PATH_MODE_INCLUDE", "CMAKE_FIND_ROOT_PATH_MODE_LIBRARY",
    "CMAKE_FIND_ROOT_PATH_MODE_PACKAGE", "CMAKE_FIND_ROOT_PATH_MODE_PROGRAM",
    "CMAKE_FRAMEWORK_PATH", "CMAKE_IGNORE_PATH", "CMAKE_INCLUDE_PATH",
    "CMAKE_INCLUDE_DIRECTORIES_BEFORE", "CMAKE_INCLUDE_DIRECTORIES_PROJECT_BEFORE",
    "CMAKE_INSTALL_DEFAULT_COMPONENT_NAME", "CMAKE_INSTALL_PREFIX", "CMAKE_LIBRARY_PATH",
    "CMAKE_MFC_FLAG", "CMAKE_MODULE_PATH", "CMAKE_NOT_USING_CONFIG_FLAGS", "CMAKE_PREFIX_PATH",
    "CMAKE_PROGRAM_PATH", "CMAKE_SKIP_INSTALL_ALL_DEPENDENCY", "CMAKE_STAGING_PREFIX",
    "CMAKE_SYSTEM_IGNORE_PATH", "CMAKE_SYSTEM_INCLUDE_PATH", "CMAKE_SYSTEM_LIBRARY_PATH",
    "CMAKE_SYSTEM_PREFIX_PATH", "CMAKE_SYSTEM_PROGRAM_PATH", "CMAKE_USER_MAKE_RULES_OVERRIDE",
    "CMAKE_WARN_DEPRECATED", "CMAKE_WARN_ON_ABSOLUTE_INSTALL_DESTINATION", "APPLE", "BORLAND",
    "CMAKE_CL_64", "CMAKE_COMPILER_2005", "CMAKE_HOST_APPLE", "CMAKE_HOST_SYSTEM_NAME",
    "CMAKE_HOST_SYSTEM_PROCESSOR", "CMAKE_HOST_SYSTEM", "CMAKE_HOST_SYSTEM_VERSION",
    "CMAKE_HOST_UNIX", "CMAKE_HOST_WIN32", "CMAKE_LIBRARY_ARCHITECTURE_REGEX",
    "CMAKE_LIBRARY_ARCHITECTURE", "CMAKE_OBJECT_PATH_MAX", "CMAKE_SYSTEM_NAME",
    "CMAKE_SYSTEM_PROCESSOR", "CMAKE_SYSTEM", "CMAKE_SYSTEM_VERSION", "CYGWIN", "ENV", "MSVC10",
    "MSVC11", "MSVC12", "MSVC60", "MSVC70", "MSVC71", "MSVC80", "MSVC90", "MSVC_IDE", "MSVC",
    "MSVC_VERSION", "UNIX", "WIN32", "XCODE_VERSION", "CMAKE_ARCHIVE_OUTPUT_DIRECTORY",
    "CMAKE_AUTOMOC_MOC_OPTIONS", "CMAKE_AUTOMOC", "CMAKE_AUTORCC", "CMAKE_AUTORCC_OPTIONS",
    "CMAKE_AUTOUIC", "CMAKE_AUTOUIC_OPTIONS", "CMAKE_BUILD_WITH_INSTALL_RPATH",
    "CMAKE_DEBUG_POSTFIX", "CMAKE_EXE_LINKER_FLAGS", "CMAKE_Fortran_FORMAT",
    "CMAKE_Fortran_MODULE_DIRECTORY", "CMAKE_GNUtoMS", "CMAKE_INCLUDE_CURRENT_DIR_IN_INTERFACE",
    "CMAKE_INCLUDE_CURRENT_DIR", "CMAKE_INSTALL_NAME_DIR", "CMAKE_INSTALL_RPATH",
    "CMAKE_INSTALL_RPATH_USE_LINK_PATH", "CMAKE_LIBRARY_OUTPUT_DIRECTORY",
    "CMAKE_LIBRARY_PATH_FLAG", "CMAKE_LINK_DEF_FILE_FLAG", "CMAKE_LINK_DEPENDS_NO_SHARED",
    "CMAKE_LINK_INTERFACE_LIBRARIES", "CMAKE_LINK_LIBRARY_FILE_FLAG", "CMAKE_LINK_LIBRARY_FLAG",
    "CMAKE_MACOSX_BUNDLE", "CMAKE_MACOSX_RPATH", "CMAKE_MODULE_LINKER_FLAGS",
    "CMAKE_NO_BUILTIN_CHRPATH", "CMAKE_NO_SYSTEM_FROM_IMPORTED", "CMAKE_OSX_ARCHITECTURES",
    "CMAKE_OSX_DEPLOYMENT_TARGET", "CMAKE_OSX_SYSROOT", "CMAKE_PDB_OUTPUT_DIRECTORY",
    "CMAKE_POSITION_INDEPENDENT_CODE", "CMAKE_RUNTIME_OUTPUT_DIRECTORY",
    "CMAKE_SHARED_LINKER_FLAGS", "CMAKE_SKIP_BUILD_RPATH", "CMAKE_SKIP_INSTALL_RPATH",
    "CMAKE_STATIC_LINKER_FLAGS", "CMAKE_TRY_COMPILE_CONFIGURATION", "CMAKE_USE_RELATIVE_PATHS",
    "CMAKE_VISIBILITY_INLINES_HIDDEN", "CMAKE_WIN32_EXECUTABLE", "EXECUTABLE_OUTPUT_PATH",
    "LIBRARY_OUTPUT_PATH", "CMAKE_Fortran_MODDIR_DEFAULT", "CMAKE_Fortran_MODDIR_FLAG",
    "CMAKE_Fortran_MODOUT_FLAG", "CMAKE_INTERNAL_PLATFORM_ABI", "CPACK_ABSOLUTE_DESTINATION_FILES",
    "CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY", "CPACK_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION",
    "CPACK_INCLUDE_TOPLEVEL_DIRECTORY", "CPACK_INSTALL_SCRIPT", "CPACK_PACKAGING_INSTALL_PREFIX",
    "CPACK_SET_DESTDIR", "CPACK_WARN_ON_ABSOLUTE_INSTALL_DESTINATION",
};

// Single words for CSS, none holding a hyphen: the parts that property names are built from
// ("align", "content", "items", "self", "border", "radius", "width", and so on), plus a few value
// words at the end such as "rgb", "sans", "serif" and "normal". Because whole hyphenated property
// names are never listed, a name like "border-top-width" can only be met through its separate
// parts. Parts shared by many properties ("color", "style", "width") recur many times.
constexpr const char *css_typeNames[] = {
    "align", "content", "items", "self", "all", "animation", "delay", "direction", "duration",
    "fill", "mode", "iteration", "count", "name", "play", "state", "timing", "function", "azimuth",
    "backface", "visibility", "attachment", "blend", "mode", "clip", "color", "image", "origin",
    "position", "repeat", "size", "background", "bleed", "color", "radius", "radius", "style",
    "width", "bottom", "collapse", "color", "image", "outset", "repeat", "source", "slice", "width",
    "color", "style", "width", "left", "radius", "color", "style", "width", "right", "spacing",
    "style", "color", "left", "radius", "radius", "style", "width", "top", "width", "border",
    "bottom", "break", "box", "shadow", "box", "sizing", "after", "before", "break", "inside",
    "caption", "side", "caret", "color", "clear", "clip", "color", "columns", "column", "count",
    "fill", "gap", "rule", "color", "style", "width", "span", "width", "content", "increment",
    "counter", "reset", "after", "before", "cue", "cursor", "direction", "display", "elevation",
    "empty", "cells", "filter", "flex", "basis", "direction", "feature", "settings", "flex", "flow",
    "grow", "shrink", "wrap", "float", "family", "kerning", "language", "override", "adjust",
    "size", "stretch", "style", "synthesis", "variant", "alternates", "caps", "east", "asian",
    "ligatures", "numeric", "position", "weight", "font", "area", "auto", "columns", "flow", "rows",
    "end", "gap", "start", "column", "gap", "end", "gap", "start", "row", "areas", "columns",
    "rows", "template", "grid", "hanging", "punctuation", "height", "hyphens", "isolation",
    "justify", "content", "items", "self", "leftimage", "letter", "spacing", "break", "line",
    "style", "image", "style", "position", "type", "list", "style", "bottom", "left", "right",
    "top", "margin", "marker", "offset", "marks", "max", "height", "width", "min", "mix", "blend",
    "mode", "nav", "up", "down", "left", "right", "opacity", "order", "orphans", "color", "offset",
    "style", "width", "outline", "wrap", "overflow", "bottom", "left", "right", "top", "padding",
    "break", "after", "before", "inside", "page", "after", "before", "pause", "perspective",
    "origin", "range", "pitch", "content", "items", "place", "self", "play", "during", "position",
    "quotes", "resize", "rest", "after", "before", "rest", "richness", "right", "size", "header",
    "numeral", "speak", "punctuation", "speak", "speech", "rate", "stress", "tab", "size", "table",
    "layout", "text", "align", "last", "decoration", "color", "line", "skip", "style", "indent",
    "overflow", "shadow", "transform", "underline", "position", "top", "transform", "origin",
    "style", "transition", "delay", "duration", "property", "timing", "function", "unicode", "bidi",
    "vertical", "align", "visibility", "balance", "duration", "family", "pitch", "range", "rate",
    "stress", "volume", "voice", "volume", "white", "space", "widows", "width", "will", "change",
    "word", "break", "spacing", "wrap", "x", "y", "z", "index", "rgb", "sans", "serif", "normal",
};

// Three words for CSS: "important", "px" and "em". They are stored bare, without the leading "!"
// of "!important" and without any number in front of the two units.
constexpr const char *css_reservedWords[] = {
    "important", "px", "em",
};

// C# words put with the type names: the built-in value types, "string", "var" and "void", and also
// the declaration words "class", "struct" and "enum". "long", "decimal" and "object" are not in
// this list; they sit in the reserved list that follows.
constexpr const char *csharp_typeNames[] = {
    "bool", "byte", "char", "class", "double", "enum", "float", "int", "sbyte", "short", "string",
    "struct", "uint", "ulong", "ushort", "var", "void",
};

// The remaining C# keywords and contextual keywords in alphabetical order, from "abstract" to
// "yield". It includes the query words ("from", "where", "select", "orderby", "join"), the
// accessor words "get", "set", "add", "remove" and "value", and the type words "long", "decimal",
// "object" and "dynamic" that the type list leaves out.
constexpr const char *csharp_reservedWords[] = {
    "abstract", "add", "alias", "as", "ascending", "async", "await", "base", "break", "case",
    "catch", "checked", "const", "continue", "decimal", "default", "delegate", "descending", "do",
    "dynamic", "else", "event", "explicit", "extern", "finally", "fixed", "for", "foreach", "from",
    "get", "global", "goto", "group", "if", "implicit", "in", "interface", "internal", "into", "is",
    "join", "let", "lock", "long", "namespace", "new", "object", "operator", "orderby", "out",
    "override", "params", "partial", "private", "protected", "public", "readonly", "ref", "remove",
    "return", "sealed", "select", "set", "sizeof", "stackalloc", "static", "switch", "this",
    "throw", "try", "typeof", "unchecked", "unsafe", "using", "value", "virtual", "volatile",
    "where", "while", "yield",
};

// Literal keywords of C#. All three are lower case, matching how the language spells them.
constexpr const char *csharp_constantWords[] = {
    "false", "true", "null",
};

// Preprocessor directive names of C#, stored without the leading "#". "if", "else" and "endif" are
// here as directives only; "if" and "else" as statements are in the reserved list, so those two
// words are present in both lists.
constexpr const char *csharp_specialWords[] = {
    "define", "elif", "else", "endif", "endregion", "error", "if", "line", "pragma", "region",
    "undef", "warning",
};

// C++ words placed with the type names: the fundamental types and their modifiers ("signed",
// "unsigned", "long", "short"), the fixed-width integer aliases of <cstdint> without any "std::"
// prefix, size_t and ssize_t, the declaration words "class", "struct", "union", "enum" and
// "namespace", "auto", and five Qt container and string class names. Each entry is a single
// identifier with no "::" or template brackets.
constexpr const char *cpp_typeNames[] = {
    "auto", "bool", "char", "char8_t", "char16_t", "char32_t", "class", "double", "enum", "float",
    "int", "int8_t", "int16_t", "int32_t", "int64_t", "int_fast8_t", "int_fast16_t", "int_fast32_t",
    "int_fast64_t", "intmax_t", "intptr_t", "long", "namespace", "QHash", "QList", "QMap",
    "QString", "QVector", "short", "size_t", "signed", "struct", "ssize_t", "uint8_t", "uint16_t",
    "uint32_t", "uint64_t", "uint_fast8_t", "uint_fast16_t", "uint_fast32_t", "uint_fast64_t",
    "uint_least8_t", "uint_least16_t", "uint_least32_t", "uint_least64_t", "uintmax_t", "uintptr_t",
    "unsigned", "union", "void", "wchar_t",
};

// C++ keywords that are not in the type list, in roughly alphabetical order, including the
// alternative operator spellings ("and", "bit_and", "not_eq", "xor_eq"), the coroutine keywords
// and the cast keywords. "signal" and "slot" are listed here too, so they get this list's
// treatment wherever they appear in a C++ block.
constexpr const char *cpp_reservedWords[] = {
    "alignas", "alignof", "and", "and_eq", "asm", "bit_and", "bit_or", "break", "case", "catch",
    "compl", "concept", "const", "constinit", "constexpr", "consteval", "const_cast", "continue",
    "co_await", "co_return", "co_yield", "decltype", "default", "delete", "do", "dynamic_cast",
    "else", "explicit", "export", "extern", "for", "friend", "goto", "if", "inline", "mutable",
    "new", "not", "not_eq", "noexcept", "or", "or_eq", "operator", "private", "protected", "public",
    "register", "reinterpret_cast", "requires", "return", "signal", "sizeof", "slot", "static",
    "static_assert", "static_cast", "switch", "template", "this", "thread_local", "throw", "try",
    "typeid", "typedef", "typename", "using", "volatile", "while", "xor", "xor_eq",
};

// Names from the C and C++ standard libraries, each as a bare identifier: "std" itself, stream
// objects, container and smart-pointer class names, and a long run of C library functions from
// <cmath>, <cctype>, <cstdio>, <cstdlib> and <cstring>. "main", "endl", "complex" and "imaginary"
// are also here. Because entries carry no "std::", the name is stored apart from any qualifier
// written before it in the code.
constexpr const char *cpp_builtinNames[] = {
    "std", "string", "wstring", "cin", "cout", "cerr", "clog", "stdin", "stdout", "stderr",
    "stringstream", "istringstream", "ostringstream", "auto_ptr", "deque", "list", "queue", "stack",
    "vector", "map", "set", "bitset", "multiset", "multimap", "unordered_set", "unordered_map",
    "unordered_multiset", "unordered_multimap", "array", "shared_ptr", "abort", "terminate", "abs",
    "acos", "asin", "atan2", "atan", "calloc", "ceil", "cosh", "cos", "exit", "exp", "fabs",
    "floor", "fmod", "fprintf", "fputs", "free", "frexp", "fscanf", "future", "isalnum", "isalpha",
    "iscntrl", "isdigit", "isgraph", "islower", "isprint", "ispunct", "isspace", "isupper",
    "isxdigit", "tolower", "toupper", "labs", "ldexp", "log10", "log", "malloc", "realloc", "main",
    "memchr", "memcmp", "memcpy", "memset", "modf", "pow", "printf", "putchar", "puts", "scanf",
    "sinh", "sin", "snprintf", "sprintf", "sqrt", "sscanf", "strcat", "strchr", "strcmp", "strcpy",
    "strcspn", "strlen", "strncat", "strncmp", "strncpy", "strpbrk", "strrchr", "strspn", "strstr",
    "tanh", "tan", "vfprintf", "vprintf", "vsprintf", "endl", "initializer_list", "unique_ptr",
    "complex", "imaginary",
};

// Literal words of C and C++: the two boolean literals, "nullptr" and the macro name "NULL" in its
// upper-case spelling.
constexpr const char *cpp_constantWords[] = {
    "false", "nullptr", "NULL", "true",
};

// Preprocessor words of C and C++, without the "#" that starts a directive line, plus the operator
// "_Pragma", which is used without "#". "if" and "else" are here as well as in the reserved list,
// so both lists hold those two words.
constexpr const char *cpp_specialWords[] = {
    "define", "else", "elif", "endif", "error", "if", "ifdef", "ifndef", "include", "line",
    "pragma", "_Pragma", "undef", "warning",
};

// Go type names and the words that introduce composite types: the predeclared numeric types,
// "bool", "byte", "rune", "string", "uintptr", and also "map", "struct" and "var". "struct" is in
// the reserved list below as well.
constexpr const char *go_typeNames[] = {
    "map", "struct", "var", "bool", "byte", "complex64", "complex128", "float32", "float64", "int8",
    "int16", "int32", "int64", "string", "uint8", "uint16", "uint32", "uint64", "int", "uint",
    "uintptr", "rune",
};

// Go keywords, in the order the list was written rather than alphabetical. It holds "to", which is
// not a Go keyword, next to "go"; "map" and "var" are not here but in the type list above.
constexpr const char *go_reservedWords[] = {
    "break", "case", "chan", "const", "continue", "default", "defer", "else", "fallthrough", "for",
    "func", "go", "to", "if", "import", "interface", "package", "range", "return", "select",
    "struct", "switch", "type",
};

// Predeclared Go functions such as "append", "len", "make", "panic" and "recover". "complex" and
// "new" are among them, and "delete" closes the list.
constexpr const char *go_builtinNames[] = {
    "append", "cap", "close", "complex", "copy", "imag", "len", "make", "new", "panic", "print",
    "println", "real", "recover", "delete",
};

// Predeclared Go constants and the zero value: "false", "true", "nil", and "iota", which counts up
// within a const block.
constexpr const char *go_constantWords[] = {
    "false", "true", "nil", "iota",
};

// Words put with the type names for JavaScript: "var", "class" and "enum", together with primitive
// type names such as "int", "long", "double" and "boolean" that JavaScript itself reserves but
// does not use. "void" is listed here and again in the reserved list.
constexpr const char *javaScript_typeNames[] = {
    "var", "class", "byte", "enum", "float", "short", "long", "int", "void", "boolean", "double",
};

// JavaScript keywords and the module words "import", "export", "from" and "as"; "as" is written
// twice, once in the middle of the list and once at its end, and "void" also appears in the type
// list above. "let", "yield", "async", "await" and "static" are included although some are only
// contextual keywords.
constexpr const char *javaScript_reservedWords[] = {
    "in", "of", "if", "for", "while", "finally", "new", "function", "do", "return", "void", "else",
    "break", "catch", "instanceof", "with", "throw", "case", "default", "try", "this", "switch",
    "continue", "typeof", "delete", "let", "yield", "const", "export", "super", "debugger", "as",
    "async", "await", "static", "import", "from", "as",
};

// Global functions and global objects of JavaScript: the URI and number-parsing functions, the
// constructors (Object, Error and its subtypes, the typed arrays, Map, Set, Promise), the JSON,
// Math, Intl and Reflect namespaces, and host names such as "window", "document", "console",
// "require" and "module". Each is stored with its exact capitalisation.
constexpr const char *javaScript_builtinNames[] = {
    "eval", "isFinite", "isNaN", "parseFloat", "parseInt", "decodeURI", "decodeURIComponent",
    "encodeURI", "encodeURIComponent", "escape", "unescape", "Object", "Function", "Boolean",
    "Error", "EvalError", "InternalError", "RangeError", "ReferenceError", "StopIteration",
    "SyntaxError", "TypeError", "URIError", "Number", "Math", "Date", "String", "RegExp", "Array",
    "Float32Array", "Float64Array", "Int16Array", "Int32Array", "Int8Array", "Uint16Array",
    "Uint32Array", "Uint8Array", "Uint8ClampedArray", "ArrayBuffer", "DataView", "JSON", "Intl",
    "arguments", "require", "module", "console", "window", "document", "Symbol", "Set", "Map",
    "WeakSet", "WeakMap", "Proxy", "Reflect", "Promise",
};

// Literal-like words of JavaScript: the three keyword literals, "undefined", and the two numeric
// globals "NaN" and "Infinity".
constexpr const char *javaScript_constantWords[] = {
    "false", "null", "true", "undefined", "NaN", "Infinity",
};

// The three literal words JSON allows. They are the only words kept for JSON: its LanguageWords
// below leaves every other list empty.
constexpr const char *json_constantWords[] = {
    "false", "true", "null",
};

// Java primitive type names plus "void", "class" and "enum". "long" is not here; it is in the
// reserved list below.
constexpr const char *java_typeNames[] = {
    "void", "float", "boolean", "byte", "int", "char", "class", "double", "enum", "short",
};

// Java keywords, including the module-declaration words ("module", "exports", "opens", "requires",
// "provides", "uses", "transitive", "to", "with", "open") and the newer "var" and "yield". "null"
// and "long" are kept here instead of in the constant and type lists.
constexpr const char *java_reservedWords[] = {
    "abstract", "assert", "break", "case", "catch", "const", "continue", "default", "do", "else",
    "exports", "extends", "final", "finally", "for", "goto", "if", "implements", "import",
    "instanceof", "interface", "long", "module", "native", "new", "null", "open", "opens",
    "package", "private", "protected", "provides", "public", "requires", "return", "static",
    "strictfp", "super", "switch", "synchronized", "this", "throw", "throws", "to", "transient",
    "transitive", "try", "uses", "var", "volatile", "while", "with", "yield",
};

// Java's two boolean literals; "null" is not among them, being in the reserved list above.
constexpr const char *java_constantWords[] = {
    "false", "true",
};

// Lua keywords. "require", a library function rather than a keyword, is included, while "goto",
// "nil", "true" and "false" are not here; the last three are in the constant list.
constexpr const char *lua_reservedWords[] = {
    "and", "break", "do", "else", "elseif", "end", "for", "function", "if", "in", "local", "not",
    "or", "repeat", "require", "return", "then", "until", "while",
};

// Lua global functions and some functions of the debug library ("gethook", "getinfo", "getlocal",
// "getupvalue", "traceback"), stored as bare names without the "debug." table prefix. "debug"
// itself is also an entry.
constexpr const char *lua_builtinNames[] = {
    "debug", "dofile", "getfenv", "gethook", "getinfo", "getlocal", "getmetatable", "getregistry",
    "getupvalue", "ipairs", "load", "loadfile", "loadstring", "next", "pairs", "print", "rawequal",
    "rawget", "rawset", "select", "setfenv", "sethook", "setlocal", "setmetatable", "setupvalue",
    "tonumber", "tostring", "traceback", "type", "unpack",
};

// Lua's three literal words: "nil" and the two booleans.
constexpr const char *lua_constantWords[] = {
    "false", "nil", "true",
};

// "_G" and metamethod names, each with its two leading underscores kept as part of the stored
// word. "__contact" is written in that form in the list.
constexpr const char *lua_specialWords[] = {
    "_G", "__add", "__call", "__contact", "__div", "__eq", "__index", "__le", "__lt", "__mod",
    "__mul", "__newindex", "__sub", "__tostring", "__unm",
};

// Names of GNU make functions as they appear after "$(", such as "patsubst", "wildcard",
// "foreach", "call" and "shell", mixed with common command names used in recipes ("ar", "ranlib",
// "rm", "install"). "and", "or", "if", "eval" and "error" are included as function names.
constexpr const char *make_typeNames[] = {
    "addsuffix", "abspath", "and", "ar", "basename", "call", "dir", "error", "eval", "file",
    "filter", "find", "findstring", "firstword", "flavor", "foreach", "guile", "if", "info",
    "install", "join", "lastword", "load", "notdir", "or", "origin", "patsubst", "ranlib",
    "realpath", "rm", "shell", "sort", "strip", "subst", "suffix", "value", "warning", "wildcard",
    "word",
};

// Make directives. "include" is written twice, at the start and after "ifn?eq"; the entries
// "ifn?def" and "ifn?eq" are stored exactly as written here, question mark included.
constexpr const char *make_reservedWords[] = {
    "include", "define", "else", "endef", "endif", "export", "ifn?def", "ifn?eq", "include",
    "override", "private", "sinclude", "undefine", "unexport", "vpath",
};

// The two boolean words for make, in lower case only.
constexpr const char *make_constantWords[] = {
    "true", "false",
};

// Three variable names used in makefiles, all upper case and without the "$(" and ")" that
// surround a reference.
constexpr const char *make_specialWords[] = {
    "CFLAGS", "LIBS", "PREFIX",
};

// PHP words put with the type names: "var", "class", "enum" and "array". Scalar type names such as
// "int" or "string" are not listed for PHP.
constexpr const char *php_typeNames[] = {
    "var", "class", "enum", "array",
};

// PHP keywords and language constructs in the order written, including "echo", "print", "isset",
// "empty", "unset", "die" and "exit", the alternative-syntax closers ("endif", "endwhile",
// "endfor", "endforeach", "endswitch", "enddeclare") and "exception". "self" and "parent" are here
// as well.
constexpr const char *php_reservedWords[] = {
    "and", "list", "abstract", "global", "private", "echo", "interface", "as", "static",
    "endswitch", "if", "endwhile", "or", "const", "for", "endforeach", "self", "while", "isset",
    "public", "protected", "exit", "foreach", "throw", "elseif", "empty", "do", "xor", "return",
    "parent", "clone", "use", "else", "break", "print", "eval", "new", "catch", "case", "exception",
    "default", "die", "enddeclare", "final", "try", "switch", "continue", "endfor", "endif",
    "declare", "unset", "trait", "goto", "instanceof", "insteadof", "yield", "finally",
};

// PHP's literal words, each stored in lower case only; PHP accepts other capitalisations of these,
// which are not in the list.
constexpr const char *php_constantWords[] = {
    "false", "true", "null",
};

// PHP include constructs, magic constants written with their double underscores, and the names of
// superglobal arrays without their leading "$_" (for example "SERVER", "GET", "POST", "SESSION").
// "argc", "argv", "php_errormsg" and "http_response_header" also appear without a "$".
constexpr const char *php_specialWords[] = {
    "include_once", "include", "__FILE__", "require", "require_once", "__CLASS__", "__LINE__",
    "__METHOD__", "__FUNCTION__", "__DIR__", "__NAMESPACE__", "SERVER", "GET", "POST", "FILES",
    "REQUEST", "SESSION", "ENV", "COOKIE", "GLOBALS", "HTTP_RAW_POST_DATA", "argc", "argv",
    "php_errormsg", "http_response_header",
};

// Python keywords in the order written, including the Python 2 statements "print" and "exec", and
// "async", "await" and "nonlocal". "import" is not among them; it is kept alone in the special
// list, and "True", "False" and "None" are in the constant list.
constexpr const char *python_reservedWords[] = {
    "and", "elif", "is", "global", "as", "in", "if", "from", "raise", "for", "except", "finally",
    "print", "pass", "return", "exec", "else", "break", "not", "with", "class", "assert", "yield",
    "try", "while", "continue", "del", "or", "def", "lambda", "async", "await", "nonlocal",
};

// Built-in functions and types of Python 2 and 3 together, from "__import__" to "zip": names
// dropped in Python 3 ("apply", "basestring", "cmp", "execfile", "raw_input", "unichr", "xrange")
// sit beside current ones. "bool", "int", "str", "list" and "dict" are here rather than in a type
// list, as Python's LanguageWords has none.
constexpr const char *python_builtinNames[] = {
    "__import__", "abs", "all", "any", "apply", "ascii", "basestring", "bin", "bool", "buffer",
    "bytearray", "bytes", "callable", "chr", "classmethod", "cmp", "coerce", "compile", "complex",
    "delattr", "dict", "dir", "divmod", "enumerate", "eval", "execfile", "file", "filter", "float",
    "format", "frozenset", "getattr", "globals", "hasattr", "hash", "help", "hex", "id", "input",
    "int", "intern", "isinstance", "issubclass", "iter", "len", "list", "locals", "long", "map",
    "max", "memoryview", "min", "next", "object", "oct", "open", "ord", "pow", "property", "range",
    "raw_input", "reduce", "reload", "repr", "reversed", "round", "set", "setattr", "slice",
    "sorted", "staticmethod", "str", "sum", "super", "tuple", "type", "unichr", "unicode", "vars",
    "xrange", "zip",
};

// Python's three constants, in their only valid spelling with a capital first letter.
constexpr const char *python_constantWords[] = {
    "False", "True", "None",
};

// "import" alone, apart from the reserved list; "from" and "as", which go with it, remain in the
// reserved list.
constexpr const char *python_specialWords[] = {
    "import",
};

// QML element and value-type names placed with the type names, such as "Rectangle", "Item",
// "Text", "ListView" and "color". "color" is also written in the reserved list below.
constexpr const char *qml_typeNames[] = {
    "Rectangle", "Text", "color", "Item", "url", "Component", "Button", "TextInput", "ListView",
};

// Words for QML: the property-declaration words ("property", "readonly", "default"), the
// JavaScript globals and constructors also listed for JavaScript, and QML value types such as
// "point", "real", "vector3d" and "quaternion". "string" appears twice and "color" once, in
// addition to the entry for "color" in the type list above.
constexpr const char *qml_reservedWords[] = {
    "default", "property", "int", "var", "string", "function", "readonly", "MouseArea", "delegate",
    "if", "else", "eval", "isFinite", "isNaN", "parseFloat", "parseInt", "decodeURI",
    "decodeURIComponent", "encodeURI", "encodeURIComponent", "escape", "unescape", "Object",
    "Error", "EvalError", "InternalError", "RangeError", "ReferenceError", "StopIteration",
    "SyntaxError", "TypeError", "URIError", "Number", "Math", "Date", "String", "RegExp", "Array",
    "Float32Array", "Float64Array", "Int16Array", "Int32Array", "Int8Array", "Uint16Array",
    "Uint32Array", "Uint8Array", "Uint8ClampedArray", "ArrayBuffer", "DataView", "JSON", "Intl",
    "arguments", "module", "console", "window", "document", "Symbol", "Set", "Map", "WeakSet",
    "WeakMap", "Proxy", "Reflect", "Behavior", "color", "coordinate", "date", "enumeration", "font",
    "geocircle", "georectangle", "geoshape", "list", "matrix4x4", "parent", "point", "quaternion",
    "real", "size", "string", "variant", "vector2d", "vector3d", "vector4d", "Promise",
};

// QML's two boolean literals; "null" and "undefined" are not listed for QML.
constexpr const char *qml_constantWords[] = {
    "false", "true",
};

// "import" on its own, the word that begins a QML import line.
constexpr const char *qml_specialWords[] = {
    "import",
};

// Rust primitive types and the declaration words "struct", "enum" and "union", together with five
// standard library type names ("Box", "Option", "Result", "String", "Vec") in their exact
// capitalisation.
constexpr const char *rust_typeNames[] = {
    "union", "enum", "struct", "i8", "i16", "i32", "i64", "i128", "isize", "u8", "u16", "u32",
    "u64", "u128", "usize", "f32", "f64", "str", "char", "bool", "Box", "Option", "Result",
    "String", "Vec",
};

// Rust keywords, strict and reserved for future use ("abstract", "become"-like "be", "box",
// "final", "priv", "virtual"), plus "Self" and "self" as two separate entries since they differ
// only in case. "mut", "ref", "dyn" and "move" are included.
constexpr const char *rust_reservedWords[] = {
    "abstract", "alignof", "as", "async", "await", "be", "box", "break", "const", "continue",
    "crate", "do", "dyn", "else", "extern", "final", "fn", "for", "if", "impl", "in", "let", "loop",
    "match", "mod", "move", "mut", "offsetof", "once", "override", "priv", "pub", "pure", "ref",
    "return", "sizeof", "static", "self", "Self", "super", "trait", "type", "typeof", "unsafe",
    "unsized", "use", "virtual", "where", "while", "yield",
};

// Rust's two boolean literals; Rust has no null word, so the list has only these.
constexpr const char *rust_constantWords[] = {
    "false", "true",
};

// Names of standard and common Rust macros, each stored with its trailing "!" as part of the word,
// such as "println!", "vec!" and "macro_rules!". Since the "!" is in every entry, each entry's
// text is one character longer than the identifier before it.
constexpr const char *rust_specialWords[] = {
    "assert!", "assert_eq!", "bitflags!", "bytes!", "cfg!", "col!", "concat!", "concat_idents!",
    "debug_assert!", "debug_assert_eq!", "env!", "panic!", "file!", "format!", "format_args!",
    "include_bin!", "include_str!", "line!", "local_data_key!", "module_path!", "option_env!",
    "print!", "println!", "select!", "stringify!", "try!", "unimplemented!", "unreachable!", "vec!",
    "write!", "writeln!", "macro_rules!", "assert_ne!", "debug_assert_ne!",
};

// SQL keywords from several dialects, all upper case. Some multi-word phrases appear split into
// separate entries ("CHARACTER" and "SET", "FOR", "EACH" and "ROW"), and some are stored as
// suffixes with a leading underscore ("_TIME", "_TIMESTAMP", "_USER") after "CURRENT_DATE". "INT",
// "TEXT", "POINT" and "POLYGON" occur more than once, and common words such as "SELECT", "FROM"
// and "WHERE" are among them.
constexpr const char *sql_reservedWords[] = {
    "ACTION", "ADD", "AFTER", "ALGORITHM", "ALL", "ALTER", "ANALYZE", "ANY", "APPLY", "AS", "ASC",
    "AUTHORIZATION", "AUTO_INCREMENT", "BACKUP", "BDB", "BEGIN", "BERKELEYDB", "BIGINT", "BINARY",
    "BIT", "BLOB", "BOOL", "BOOLEAN", "BREAK", "BROWSE", "BTREE", "BULK", "BY", "CALL", "CASCADED",
    "CASE", "CHAIN", "CHARACTER", "SET", "CHECKPOINT", "CLOSE", "CLUSTERED", "COALESCE", "COLLATE",
    "COLUMNS", "COMMENT", "COMMITTED", "COMPUTE", "CONNECT", "CONSISTENT", "CONSTRAINT",
    "CONTAINSTABLE", "CONTINUE", "CONVERT", "CREATE", "CROSS", "CURRENT_DATE", "_TIME",
    "_TIMESTAMP", "_USER", "CURSOR", "CYCLE", "DATABASES", "DATETIME", "DAY", "DBCC", "DEALLOCATE",
    "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DEFINER", "DELAYED", "DELETE", "DELIMITERS", "DENY",
    "DESC", "DESCRIBE", "DETERMINISTIC", "DISABLE", "DISCARD", "DISK", "DISTINCT", "DISTINCTROW",
    "DISTRIBUTED", "DO", "DOUBLE", "DROP", "DUMMY", "DUMPFILE", "DUPLICATE", "ELSEIF", "ENABLE",
    "ENCLOSED", "END", "ENGINE", "ENUM", "ERRLVL", "ERRORS", "ESCAPED", "EXCEPT", "EXECUTE",
    "EXISTS", "EXIT", "EXPLAIN", "EXTENDED", "FETCH", "FIELDS", "FILE", "FILLFACTOR", "FIRST",
    "FIXED", "FLOAT", "FOLLOWING", "FOR", "EACH", "ROW", "FORCE", "FOREIGN", "FREETEXTTABLE",
    "FROM", "FULL", "FUNCTION", "GEOMETRYCOLLECTION", "GLOBAL", "GOTO", "GRANT", "GROUP", "HANDLER",
    "HASH", "HAVING", "HOLDLOCK", "HOUR", "IDENTITY_INSERT", "COL", "IF", "IGNORE", "IMPORT",
    "INDEX", "INFILE", "INNER", "INNODB", "INOUT", "INSERT", "INT", "INTEGER", "INTERSECT",
    "INTERVAL", "INTO", "INVOKER", "ISOLATION", "ITERATE", "JOIN", "KEYS", "KILL", "LANGUAGE",
    "LAST", "LEAVE", "LEFT", "LEVEL", "LIMIT", "LINENO", "LINES", "LINESTRING", "LOAD", "LOCAL",
    "LOCK", "LONGBLOB", "TEXT", "LOOP", "MATCHED", "MEDIUMBLOB", "INT", "TEXT", "MERGE",
    "MIDDLEINT", "MINUTE", "MODE", "MODIFIES", "MODIFY", "MONTH", "MULTILINESTRING", "POINT",
    "POLYGON", "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO", "NONCLUSTERED", "NULLIF", "NUMERIC",
    "OFF", "OFFSETS", "ON", "OPENDATASOURCE", "QUERY", "ROWSET", "OPTIMIZE", "OPTIONALLY", "ORDER",
    "OUTER", "FILE", "OVER", "PARTIAL", "PARTITION", "PERCENT", "PIVOT", "PLAN", "POINT", "POLYGON",
    "PRECEDING", "PRECISION", "PREPARE", "PREV", "PRIMARY", "PRINT", "PRIVILEGES", "PROCEDURE",
    "PUBLIC", "PURGE", "QUICK", "RAISERROR", "READS", "REAL", "RECONFIGURE", "REFERENCES",
    "RELEASE", "RENAME", "REPEATABLE", "REPLACE", "REPLICATION", "REQUIRE", "RESIGNAL", "RESTORE",
    "RESTRICT", "RETURNS", "REVOKE", "RIGHT", "ROLLBACK", "ROUTINE", "ROWCOUNT", "GUIDCOL", "RTREE",
    "RULE", "SAVEPOINT", "SCHEMA", "SECOND", "SELECT", "SERIALIZABLE", "SESSION_USER", "SETUSER",
    "SHARE", "SHOW", "SHUTDOWN", "SIMPLE", "SMALLINT", "SNAPSHOT", "SOME", "SONAME", "SQL",
    "STARTING", "STATISTICS", "STATUS", "STRIPED", "SYSTEM_USER", "TABLES", "TABLESPACE",
    "TEMPORARY", "TABLE", "TERMINATED", "TEXTSIZE", "THEN", "TIMESTAMP", "TINYBLOB", "INT", "TEXT",
    "TOP", "TRANSACTIONS", "TRIGGER", "TRUNCATE", "TSEQUAL", "TYPES", "UNBOUNDED", "UNCOMMITTED",
    "UNDEFINED", "UNION", "UNIQUE", "UNLOCK", "UNPIVOT", "UNSIGNED", "UPDATETEXT", "USAGE", "USE",
    "USER", "USING", "VALUES", "VARBINARY", "CHAR", "CHARACTER", "YING", "VIEW", "WAITFOR",
    "WARNINGS", "WHEN", "WHERE", "WHILE", "WITH", "ROLLUP", "IN", "WORK", "WRITETEXT", "YEAR",
};

// Aggregate and scalar SQL function names in upper case. "FIRST" and "LAST" are also present in
// the reserved list above.
constexpr const char *sql_builtinNames[] = {
    "AVG", "COUNT", "FIRST", "FORMAT", "LAST", "LCASE", "LEN", "MAX", "MID", "MIN", "MOD", "NOW",
    "ROUND", "SUM", "UCASE",
};

// SQL's literal words, each stored only in upper case.
constexpr const char *sql_constantWords[] = {
    "TRUE", "FALSE", "NULL",
};

// Bash reserved words: the compound-command words and "function". Builtins like "break",
// "continue" and "return" are not here but in the builtin list below.
constexpr const char *bash_reservedWords[] = {
    "if", "then", "else", "elif", "fi", "for", "while", "in", "do", "done", "case", "esac",
    "function",
};

// Shell builtins of Bash and of zsh, followed by names of common command-line programs. Some
// entries are two names run together as written ("printfread", "compfilescompgroups", "emulatefc",
// "printpushd", "unlimitunsetopt"), so each is stored as one word; "kill" is listed twice, and
// "Bash" is an entry with a capital letter.
constexpr const char *bash_builtinNames[] = {
    "break", "cd", "continue", "eval", "exec", "exit", "export", "getopts", "hash", "pwd",
    "readonly", "return", "shift", "test", "timestrap", "umask", "unset", "Bash", "alias", "bind",
    "builtin", "caller", "command", "declare", "echo", "enable", "help", "let", "local", "logout",
    "mapfile", "printfread", "readarray", "source", "type", "typeset", "ulimit", "unalias",
    "modifiers", "set", "shopt", "autoload", "bg", "bindkey", "bye", "cap", "chdir", "clone",
    "comparguments", "compcall", "compctl", "compdescribe", "compfilescompgroups", "compquote",
    "comptags", "comptry", "compvalues", "dirs", "disable", "disown", "echotc", "echoti",
    "emulatefc", "fg", "float", "functions", "getcap", "getln", "history", "integer", "jobs",
    "kill", "limit", "log", "noglob", "popd", "printpushd", "pushln", "rehash", "sched", "setcap",
    "setopt", "stat", "suspend", "ttyctl", "unfunction", "unhash", "unlimitunsetopt", "vared",
    "wait", "whence", "where", "which", "zcompile", "zformat", "zftp", "zle", "zmodload",
    "zparseopts", "zprof", "zpty", "zregexparse", "zsocket", "zstyle", "ztcp", "git", "rm", "sudo",
    "fdisk", "apt", "snap", "flatpak", "snapcraft", "yaourt", "nmcli", "pacman", "pamac", "fsck",
    "mount", "mkdir", "mkswap", "sleep", "ls", "wget", "kill", "killall", "gdb", "QOwnNotes",
    "qownnotes", "docker", "openssl", "php", "python", "perl", "go", "curl",
};

// The two boolean words for Bash, in lower case, as the "true" and "false" commands are spelled.
constexpr const char *bash_constantWords[] = {
    "false", "true",
};

// YAML's literal words in lower case only; other YAML spellings such as "True", "yes" or "~" are
// not listed. They are the only words kept for YAML, as its LanguageWords below shows.
constexpr const char *yaml_constantWords[] = {
    "false", "true", "null",
};

// x86 register names of every width (general, segment, x87, MMX, XMM, YMM, ZMM, mask, bound,
// control, debug and test registers, and the r0 to r15 naming scheme with b, w, d, h and l
// suffixes), followed by NASM data and reserve directives ("db", "dw", "resb", "times"), size
// words ("byte", "qword", "ptr") and address modifiers ("rel", "wrt", "near", "far"). "eip" is
// written twice, and "inc" and "equ" are also in the reserved list.
constexpr const char *assembly_typeNames[] = {
    "ip", "eip", "rip", "al", "ah", "bl", "bh", "cl", "ch", "dl", "dh", "sil", "dil", "bpl", "spl",
    "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b", "bx", "cx", "dx", "si", "di",
    "bp", "sp", "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w", "eax", "ebx", "ecx",
    "edx", "esi", "edi", "ebp", "esp", "eip", "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d",
    "r15d", "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp", "r8", "r9", "r10", "r11", "r12",
    "r13", "r14", "r15", "ds", "es", "fs", "gs", "ss", "st0", "st1", "st2", "st3", "st4", "st5",
    "st6", "st7", "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7", "xmm0", "xmm1", "xmm2",
    "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13",
    "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
    "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31", "ymm0", "ymm1", "ymm2",
    "ymm3", "ymm4", "ymm5", "ymm6", "ymm7", "ymm8", "ymm9", "ymm10", "ymm11", "ymm12", "ymm13",
    "ymm14", "ymm15", "ymm16", "ymm17", "ymm18", "ymm19", "ymm20", "ymm21", "ymm22", "ymm23",
    "ymm24", "ymm25", "ymm26", "ymm27", "ymm28", "ymm29", "ymm30", "ymm31", "zmm0", "zmm1", "zmm2",
    "zmm3", "zmm4", "zmm5", "zmm6", "zmm7", "zmm8", "zmm9", "zmm10", "zmm11", "zmm12", "zmm13",
    "zmm14", "zmm15", "zmm16", "zmm17", "zmm18", "zmm19", "zmm20", "zmm21", "zmm22", "zmm23",
    "zmm24", "zmm25", "zmm26", "zmm27", "zmm28", "zmm29", "zmm30", "zmm31", "k0", "k1", "k2", "k3",
    "k4", "k5", "k6", "k7", "bnd0", "bnd1", "bnd2", "bnd3", "cr0", "cr1", "cr2", "cr3", "cr4",
    "cr8", "dr0", "dr1", "dr2", "dr3", "dr8", "tr3", "tr4", "tr5", "tr6", "tr7", "r0", "r1", "r2",
    "r3", "r4", "r5", "r6", "r7", "r0b", "r1b", "r2b", "r3b", "r4b", "r5b", "r6b", "r7b", "r0w",
    "r1w", "r2w", "r3w", "r4w", "r5w", "r6w", "r7w", "r0d", "r1d", "r2d", "r3d", "r4d", "r5d",
    "r6d", "r7d", "r0h", "r1h", "r2h", "r3h", "r0l", "r1l", "r2l", "r3l", "r4l", "r5l", "r6l",
    "r7l", "r8l", "r9l", "r10l", "r11l", "r12l", "r13l", "r14l", "r15l", "db", "dw", "dd", "dq",
    "dt", "ddq", "do", "dy", "dz", "resb", "resw", "resd", "resq", "rest", "resdq", "reso", "resy",
    "resz", "inc", "bin", "equ", "times", "byte", "word", "dword", "qword", "nosplit", "rel", "abs",
    "seg", "wrt", "strict", "near", "far", "a32", "ptr",
};

// x86 mnemonics in lower case: prefixes, base instructions, x87, MMX, SSE through SSE4.2, AES,
// AVX, FMA, XOP, AVX2, BMI, AVX-512 and SHA groups, including the full set of condition-coded
// forms (jcc, setcc, cmovcc) and many vcmp predicate spellings. A few AT&T-suffixed forms ("addl",
// "movl", "pushq", "retq") sit among the Intel names, and the directives "global" and "globl" are
// here as well.
constexpr const char *assembly_reservedWords[] = {
    "lock", "rep", "repe", "repz", "repne", "repnz", "xaquire", "xrelease", "bnd", "nobnd", "aaa",
    "aad", "aam", "aas", "adc", "add", "addl", "and", "arpl", "bb0_reset", "bb1_reset", "bound",
    "bsf", "bsr", "bswap", "bt", "btc", "btr", "bts", "call", "cbw", "cdq", "cdqe", "clc", "cld",
    "cli", "clts", "cltd", "cmc", "cmp", "cmpl", "cmpsb", "cmpsd", "cmpsq", "cmpsw", "cmpxchg",
    "cmpxchg486", "cmpxchg8b", "cmpxchg16b", "cpuid", "cpu_read", "cpu_write", "cqo", "cwd", "cwde",
    "daa", "das", "dec", "div", "dmint", "emms", "enter", "equ", "f2xm1", "fabs", "fadd", "faddp",
    "fbld", "fbstp", "fchs", "fclex", "fcmovb", "fcmovbe", "fcmove", "fcmovnb", "fcmovnbe",
    "fcmovne", "fcmovnu", "fcmovu", "fcom", "fcomi", "fcomip", "fcomp", "fcompp", "fcos", "fdecstp",
    "fdisi", "fdiv", "fdivp", "fdivr", "fdivrp", "femms", "feni", "ffree", "ffreep", "fiadd",
    "ficom", "ficomp", "fidiv", "fidivr", "fild", "fimul", "fincstp", "finit", "fist", "fistp",
    "fisttp", "fisub", "fisubr", "fld", "fld1", "fldcw", "fldenv", "fldl2e", "fldl2t", "fldlg2",
    "fldln2", "fldpi", "fldz", "fmul", "fmulp", "fnclex", "fndisi", "fneni", "fninit", "fnop",
    "fnsave", "fnstcw", "fnstenv", "fnstsw", "fpatan", "fprem", "fprem1", "fptan", "frndint",
    "frstor", "fsave", "fscale", "fsetpm", "fsin", "fsincos", "fsqrt", "fst", "fstcw", "fstenv",
    "fstp", "fstsw", "fsub", "fsubp", "fsubr", "fsubrp", "ftst", "fucom", "fucomi", "fucomip",
    "fucomp", "fucompp", "fxam", "fxch", "fxtract", "fyl2x", "fyl2xp1", "global", "globl", "hlt",
    "ibts", "icebp", "idiv", "idivl", "idivq", "imul", "imull", "imulq", "in", "inc", "incbin",
    "insb", "insd", "insw", "int", "int01", "int1", "int03", "int3", "into", "invd", "invpcid",
    "invlpg", "invlpga", "iret", "iretd", "iretq", "iretw", "jcxz", "jecxz", "jrcxz", "jmp", "jmpe",
    "lahf", "lar", "lds", "lea", "leal", "leaq", "leave", "les", "lfence", "lfs", "lgdt", "lgs",
    "lidt", "lldt", "lmsw", "loadall", "loadall286", "lodsb", "lodsd", "lodsq", "lodsw", "loop",
    "loope", "loopne", "loopnz", "loopz", "lsl", "lss", "ltr", "mfence", "monitor", "mov", "movd",
    "movl", "movq", "movsb", "movsd", "movsq", "movsw", "movsx", "movsxd", "movzx", "mul", "mwait",
    "neg", "nop", "not", "or", "out", "outsb", "outsd", "outsw", "packssdw", "packsswb", "packuswb",
    "paddb", "paddd", "paddsb", "paddsiw", "paddsw", "paddusb", "paddusw", "paddw", "pand", "pandn",
    "pause", "paveb", "pavgusb", "pcmpeqb", "pcmpeqd", "pcmpeqw", "pcmpgtb", "pcmpgtd", "pcmpgtw",
    "pdistib", "pf2id", "pfacc", "pfadd", "pfcmpeq", "pfcmpge", "pfcmpgt", "pfmax", "pfmin",
    "pfmul", "pfrcp", "pfrcpit1", "pfrcpit2", "pfrsqit1", "pfrsqrt", "pfsub", "pfsubr", "pi2fd",
    "pmachriw", "pmaddwd", "pmagw", "pmulhriw", "pmulhrwa", "pmulhrwc", "pmulhw", "pmullw",
    "pmvgezb", "pmvlzb", "pmvnzb", "pmvzb", "pop", "popq", "popa", "popad", "popaw", "popf",
    "popfd", "popfq", "popfw", "por", "prefetch", "prefetchw", "pslld", "psllq", "psllw", "psrad",
    "psraw", "psrld", "psrlq", "psrlw", "psubb", "psubd", "psubsb", "psubsiw", "psubsw", "psubusb",
    "psubusw", "psubw", "punpckhbw", "punpckhdq", "punpckhwd", "punpcklbw", "punpckldq",
    "punpcklwd", "push", "pusha", "pushq", "pushad", "pushaw", "pushf", "pushfd", "pushfq",
    "pushfw", "pxor", "rcl", "rcr", "rdshr", "rdmsr", "rdpmc", "rdtsc", "rdtscp", "ret", "retf",
    "retn", "retq", "rol", "ror", "rdm", "rsdc", "rsldt", "rsm", "rsts", "sahf", "sal", "sall",
    "salq", "salc", "sar", "sarl", "sarq", "sbb", "scasb", "scasd", "scasq", "scasw", "sfence",
    "sgdt", "shl", "shll", "shllq", "shld", "shr", "shrd", "sidt", "sldt", "skinit", "smi", "smint",
    "smintold", "smsw", "stc", "std", "sti", "stosb", "stosd", "stosq", "stosw", "str", "sub",
    "svdc", "svldt", "svts", "swapgs", "syscall", "sysenter", "sysexit", "sysret", "test", "testl",
    "testq", "ud0", "ud1", "ud2b", "ud2", "ud2a", "umov", "verr", "verw", "fwait", "wbinvd",
    "wrshr", "wrmsr", "xadd", "xbts", "xchg", "xlatb", "xlat", "xor", "cmove", "cmovz", "cmovne",
    "cmovnz", "cmova", "cmovnbe", "cmovae", "cmovnb", "cmovb", "cmovnae", "cmovbe", "cmovna",
    "cmovg", "cmovnle", "cmovge", "cmovnl", "cmovl", "cmovnge", "cmovle", "cmovng", "cmovc",
    "cmovnc", "cmovo", "cmovno", "cmovs", "cmovns", "cmovp", "cmovpe", "cmovnp", "cmovpo", "je",
    "jz", "jne", "jnz", "ja", "jnbe", "jae", "jnb", "jb", "jnae", "jbe", "jna", "jg", "jnle", "jge",
    "jnl", "jl", "jnge", "jle", "jng", "jc", "jnc", "jo", "jno", "js", "jns", "jpo", "jnp", "jpe",
    "jp", "sete", "setz", "setne", "setnz", "seta", "setnbe", "setae", "setnb", "setnc", "setb",
    "setnae", "setcset", "setbe", "setna", "setg", "setnle", "setge", "setnl", "setl", "setnge",
    "setle", "setng", "sets", "setns", "seto", "setno", "setpe", "setp", "setpo", "setnp", "addps",
    "addss", "andnps", "andps", "cmpeqps", "cmpeqss", "cmpleps", "cmpless", "cmpltps", "cmpltss",
    "cmpneqps", "cmpneqss", "cmpnleps", "cmpnless", "cmpnltps", "cmpnltss", "cmpordps", "cmpordss",
    "cmpunordps", "cmpunordss", "cmpps", "cmpss", "comiss", "cvtpi2ps", "cvtps2pi", "cvtsi2ss",
    "cvtss2si", "cvttps2pi", "cvttss2si", "divps", "divss", "ldmxcsr", "maxps", "maxss", "minps",
    "minss", "movaps", "movhps", "movlhps", "movlps", "movhlps", "movmskps", "movntps", "movss",
    "movups", "mulps", "mulss", "orps", "rcpps", "rcpss", "rsqrtps", "rsqrtss", "shufps", "sqrtps",
    "sqrtss", "stmxcsr", "subps", "subss", "ucomiss", "unpckhps", "unpcklps", "xorps", "fxrstor",
    "fxrstor64", "fxsave", "fxsave64", "xgetbv", "xsetbv", "xsave", "xsave64", "xsaveopt",
    "xsaveopt64", "xrstor", "xrstor64", "prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2",
    "maskmovq", "movntq", "pavgb", "pavgw", "pextrw", "pinsrw", "pmaxsw", "pmaxub", "pminsw",
    "pminub", "pmovmskb", "pmulhuw", "psadbw", "pshufw", "pf2iw", "pfnacc", "pfpnacc", "pi2fw",
    "pswapd", "maskmovdqu", "clflush", "movntdq", "movnti", "movntpd", "movdqa", "movdqu",
    "movdq2q", "movq2dq", "paddq", "pmuludq", "pshufd", "pshufhw", "pshuflw", "pslldq", "psrldq",
    "psubq", "punpckhqdq", "punpcklqdq", "addpd", "addsd", "andnpd", "andpd", "cmpeqpd", "cmpeqsd",
    "cmplepd", "cmplesd", "cmpltpd", "cmpltsd", "cmpneqpd", "cmpneqsd", "cmpnlepd", "cmpnlesd",
    "cmpnltpd", "cmpnltsd", "cmpordpd", "cmpordsd", "cmpunordpd", "cmpunordsd", "cmppd", "comisd",
    "cvtdq2pd", "cvtdq2ps", "cvtpd2dq", "cvtpd2pi", "cvtpd2ps", "cvtpi2pd", "cvtps2dq", "cvtps2pd",
    "cvtsd2si", "cvtsd2ss", "cvtsi2sd", "cvtss2sd", "cvttpd2pi", "cvttpd2dq", "cvttps2dq",
    "cvttsd2si", "divpd", "divsd", "maxpd", "maxsd", "minpd", "minsd", "movapd", "movhpd", "movlpd",
    "movmskpd", "movupd", "mulpd", "mulsd", "orpd", "shufpd", "sqrtpd", "sqrtsd", "subpd", "subsd",
    "ucomisd", "unpckhpd", "unpcklpd", "xorpd", "addsubpd", "addsubps", "haddpd", "haddps",
    "hsubpd", "hsubps", "lddqu", "movddup", "movshdup", "movsldup", "clgi", "stgi", "vmcall",
    "vmclear", "vmfunc", "vmlaunch", "vmload", "vmmcall", "vmptrld", "vmptrst", "vmread",
    "vmresume", "vmrun", "vmsave", "vmwrite", "vmxoff", "vmxon", "invept", "invvpid", "pabsb",
    "pabsw", "pabsd", "palignr", "phaddw", "phaddd", "phaddsw", "phsubw", "phsubd", "phsubsw",
    "pmaddubsw", "pmulhrsw", "pshufb", "psignb", "psignw", "psignd", "extrq", "insertq", "movntsd",
    "movntss", "lzcnt", "blendpd", "blendps", "blendvpd", "blendvps", "dppd", "dpps", "extractps",
    "insertps", "movntdqa", "mpsadbw", "packusdw", "pblendvb", "pblendw", "pcmpeqq", "pextrb",
    "pextrd", "pextrq", "phminposuw", "pinsrb", "pinsrd", "pinsrq", "pmaxsb", "pmaxsd", "pmaxud",
    "pmaxuw", "pminsb", "pminsd", "pminud", "pminuw", "pmovsxbw", "pmovsxbd", "pmovsxbq",
    "pmovsxwd", "pmovsxwq", "pmovsxdq", "pmovzxbw", "pmovzxbd", "pmovzxbq", "pmovzxwd", "pmovzxwq",
    "pmovzxdq", "pmuldq", "pmulld", "ptest", "roundpd", "roundps", "roundsd", "roundss", "crc32",
    "pcmpestri", "pcmpestrm", "pcmpistri", "pcmpistrm", "pcmpgtq", "popcnt", "getsec", "pfrcpv",
    "pfrsqrtv", "movbe", "aesenc", "aesenclast", "aesdec", "aesdeclast", "aesimc",
    "aeskeygenassist", "vaesenc", "vaesenclast", "vaesdec", "vaesdeclast", "vaesimc",
    "vaeskeygenassist", "vaddpd", "vaddps", "vaddsd", "vaddss", "vaddsubpd", "vaddsubps", "vandpd",
    "vandps", "vandnpd", "vandnps", "vblendpd", "vblendps", "vblendvpd", "vblendvps",
    "vbroadcastss", "vbroadcastsd", "vbroadcastf128", "vcmpeq_ospd", "vcmpeqpd", "vcmplt_ospd",
    "vcmpltpd", "vcmple_ospd", "vcmplepd", "vcmpunord_qpd", "vcmpunordpd", "vcmpneq_uqpd",
    "vcmpneqpd", "vcmpnlt_uspd", "vcmpnltpd", "vcmpnle_uspd", "vcmpnlepd", "vcmpord_qpd",
    "vcmpordpd", "vcmpeq_uqpd", "vcmpnge_uspd", "vcmpngepd", "vcmpngt_uspd", "vcmpngtpd",
    "vcmpfalse_oqpd", "vcmpfalsepd", "vcmpneq_oqpd", "vcmpge_ospd", "vcmpgepd", "vcmpgt_ospd",
    "vcmpgtpd", "vcmptrue_uqpd", "vcmptruepd", "vcmplt_oqpd", "vcmple_oqpd", "vcmpunord_spd",
    "vcmpneq_uspd", "vcmpnlt_uqpd", "vcmpnle_uqpd", "vcmpord_spd", "vcmpeq_uspd", "vcmpnge_uqpd",
    "vcmpngt_uqpd", "vcmpfalse_ospd", "vcmpneq_ospd", "vcmpge_oqpd", "vcmpgt_oqpd", "vcmptrue_uspd",
    "vcmppd", "vcmpeq_osps", "vcmpeqps", "vcmplt_osps", "vcmpltps", "vcmple_osps", "vcmpleps",
    "vcmpunord_qps", "vcmpunordps", "vcmpneq_uqps", "vcmpneqps", "vcmpnlt_usps", "vcmpnltps",
    "vcmpnle_usps", "vcmpnleps", "vcmpord_qps", "vcmpordps", "vcmpeq_uqps", "vcmpnge_usps",
    "vcmpngeps", "vcmpngt_usps", "vcmpngtps", "vcmpfalse_oqps", "vcmpfalseps", "vcmpneq_oqps",
    "vcmpge_osps", "vcmpgeps", "vcmpgt_osps", "vcmpgtps", "vcmptrue_uqps", "vcmptrueps",
    "vcmplt_oqps", "vcmple_oqps", "vcmpunord_sps", "vcmpneq_usps", "vcmpnlt_uqps", "vcmpnle_uqps",
    "vcmpord_sps", "vcmpeq_usps", "vcmpnge_uqps", "vcmpngt_uqps", "vcmpfalse_osps", "vcmpneq_osps",
    "vcmpge_oqps", "vcmpgt_oqps", "vcmptrue_usps", "vcmpps", "vcmpeq_ossd", "vcmpeqsd",
    "vcmplt_ossd", "vcmpltsd", "vcmple_ossd", "vcmplesd", "vcmpunord_qsd", "vcmpunordsd",
    "vcmpneq_uqsd", "vcmpneqsd", "vcmpnlt_ussd", "vcmpnltsd", "vcmpnle_ussd", "vcmpnlesd",
    "vcmpord_qsd", "vcmpordsd", "vcmpeq_uqsd", "vcmpnge_ussd", "vcmpngesd", "vcmpngt_ussd",
    "vcmpngtsd", "vcmpfalse_oqsd", "vcmpfalsesd", "vcmpneq_oqsd", "vcmpge_ossd", "vcmpgesd",
    "vcmpgt_ossd", "vcmpgtsd", "vcmptrue_uqsd", "vcmptruesd", "vcmplt_oqsd", "vcmple_oqsd",
    "vcmpunord_ssd", "vcmpneq_ussd", "vcmpnlt_uqsd", "vcmpnle_uqsd", "vcmpord_ssd", "vcmpeq_ussd",
    "vcmpnge_uqsd", "vcmpngt_uqsd", "vcmpfalse_ossd", "vcmpneq_ossd", "vcmpge_oqsd", "vcmpgt_oqsd",
    "vcmptrue_ussd", "vcmpsd", "vcmpeq_osss", "vcmpeqss", "vcmplt_osss", "vcmpltss", "vcmple_osss",
    "vcmpless", "vcmpunord_qss", "vcmpunordss", "vcmpneq_uqss", "vcmpneqss", "vcmpnlt_usss",
    "vcmpnltss", "vcmpnle_usss", "vcmpnless", "vcmpord_qss", "vcmpordss", "vcmpeq_uqss",
    "vcmpnge_usss", "vcmpngess", "vcmpngt_usss", "vcmpngtss", "vcmpfalse_oqss", "vcmpfalsess",
    "vcmpneq_oqss", "vcmpge_osss", "vcmpgess", "vcmpgt_osss", "vcmpgtss", "vcmptrue_uqss",
    "vcmptruess", "vcmplt_oqss", "vcmple_oqss", "vcmpunord_sss", "vcmpneq_usss", "vcmpnlt_uqss",
    "vcmpnle_uqss", "vcmpord_sss", "vcmpeq_usss", "vcmpnge_uqss", "vcmpngt_uqss", "vcmpfalse_osss",
    "vcmpneq_osss", "vcmpge_oqss", "vcmpgt_oqss", "vcmptrue_usss", "vcmpss", "vcomisd", "vcomiss",
    "vcvtdq2pd", "vcvtdq2ps", "vcvtpd2dq", "vcvtpd2ps", "vcvtps2dq", "vcvtps2pd", "vcvtsd2si",
    "vcvtsd2ss", "vcvtsi2sd", "vcvtsi2ss", "vcvtss2sd", "vcvtss2si", "vcvttpd2dq", "vcvttps2dq",
    "vcvttsd2si", "vcvttss2si", "vdivpd", "vdivps", "vdivsd", "vdivss", "vdppd", "vdpps",
    "vextractf128", "vextractps", "vhaddpd", "vhaddps", "vhsubpd", "vhsubps", "vinsertf128",
    "vinsertps", "vlddqu", "vldqqu", "vldmxcsr", "vmaskmovdqu", "vmaskmovps", "vmaskmovpd",
    "vmaxpd", "vmaxps", "vmaxsd", "vmaxss", "vminpd", "vminps", "vminsd", "vminss", "vmovapd",
    "vmovaps", "vmovd", "vmovq", "vmovddup", "vmovdqa", "vmovqqa", "vmovdqu", "vmovqqu", "vmovhlps",
    "vmovhpd", "vmovhps", "vmovlhps", "vmovlpd", "vmovlps", "vmovmskpd", "vmovmskps", "vmovntdq",
    "vmovntqq", "vmovntdqa", "vmovntpd", "vmovntps", "vmovsd", "vmovshdup", "vmovsldup", "vmovss",
    "vmovupd", "vmovups", "vmpsadbw", "vmulpd", "vmulps", "vmulsd", "vmulss", "vorpd", "vorps",
    "vpabsb", "vpabsw", "vpabsd", "vpacksswb", "vpackssdw", "vpackuswb", "vpackusdw", "vpaddb",
    "vpaddw", "vpaddd", "vpaddq", "vpaddsb", "vpaddsw", "vpaddusb", "vpaddusw", "vpalignr", "vpand",
    "vpandn", "vpavgb", "vpavgw", "vpblendvb", "vpblendw", "vpcmpestri", "vpcmpestrm", "vpcmpistri",
    "vpcmpistrm", "vpcmpeqb", "vpcmpeqw", "vpcmpeqd", "vpcmpeqq", "vpcmpgtb", "vpcmpgtw",
    "vpcmpgtd", "vpcmpgtq", "vpermilpd", "vpermilps", "vperm2f128", "vpextrb", "vpextrw", "vpextrd",
    "vpextrq", "vphaddw", "vphaddd", "vphaddsw", "vphminposuw", "vphsubw", "vphsubd", "vphsubsw",
    "vpinsrb", "vpinsrw", "vpinsrd", "vpinsrq", "vpmaddwd", "vpmaddubsw", "vpmaxsb", "vpmaxsw",
    "vpmaxsd", "vpmaxub", "vpmaxuw", "vpmaxud", "vpminsb", "vpminsw", "vpminsd", "vpminub",
    "vpminuw", "vpminud", "vpmovmskb", "vpmovsxbw", "vpmovsxbd", "vpmovsxbq", "vpmovsxwd",
    "vpmovsxwq", "vpmovsxdq", "vpmovzxbw", "vpmovzxbd", "vpmovzxbq", "vpmovzxwd", "vpmovzxwq",
    "vpmovzxdq", "vpmulhuw", "vpmulhrsw", "vpmulhw", "vpmullw", "vpmulld", "vpmuludq", "vpmuldq",
    "vpor", "vpsadbw", "vpshufb", "vpshufd", "vpshufhw", "vpshuflw", "vpsignb", "vpsignw",
    "vpsignd", "vpslldq", "vpsrldq", "vpsllw", "vpslld", "vpsllq", "vpsraw", "vpsrad", "vpsrlw",
    "vpsrld", "vpsrlq", "vptest", "vpsubb", "vpsubw", "vpsubd", "vpsubq", "vpsubsb", "vpsubsw",
    "vpsubusb", "vpsubusw", "vpunpckhbw", "vpunpckhwd", "vpunpckhdq", "vpunpckhqdq", "vpunpcklbw",
    "vpunpcklwd", "vpunpckldq", "vpunpcklqdq", "vpxor", "vrcpps", "vrcpss", "vrsqrtps", "vrsqrtss",
    "vroundpd", "vroundps", "vroundsd", "vroundss", "vshufpd", "vshufps", "vsqrtpd", "vsqrtps",
    "vsqrtsd", "vsqrtss", "vstmxcsr", "vsubpd", "vsubps", "vsubsd", "vsubss", "vtestps", "vtestpd",
    "vucomisd", "vucomiss", "vunpckhpd", "vunpckhps", "vunpcklpd", "vunpcklps", "vxorpd", "vxorps",
    "vzeroall", "vzeroupper", "pclmullqlqdq", "pclmulhqlqdq", "pclmullqhqdq", "pclmulhqhqdq",
    "pclmulqdq", "vpclmullqlqdq", "vpclmulhqlqdq", "vpclmullqhqdq", "vpclmulhqhqdq", "vpclmulqdq",
    "vfmadd132ps", "vfmadd132pd", "vfmadd312ps", "vfmadd312pd", "vfmadd213ps", "vfmadd213pd",
    "vfmadd123ps", "vfmadd123pd", "vfmadd231ps", "vfmadd231pd", "vfmadd321ps", "vfmadd321pd",
    "vfmaddsub132ps", "vfmaddsub132pd", "vfmaddsub312ps", "vfmaddsub312pd", "vfmaddsub213ps",
    "vfmaddsub213pd", "vfmaddsub123ps", "vfmaddsub123pd", "vfmaddsub231ps", "vfmaddsub231pd",
    "vfmaddsub321ps", "vfmaddsub321pd", "vfmsub132ps", "vfmsub132pd", "vfmsub312ps", "vfmsub312pd",
    "vfmsub213ps", "vfmsub213pd", "vfmsub123ps", "vfmsub123pd", "vfmsub231ps", "vfmsub231pd",
    "vfmsub321ps", "vfmsub321pd", "vfmsubadd132ps", "vfmsubadd132pd", "vfmsubadd312ps",
    "vfmsubadd312pd", "vfmsubadd213ps", "vfmsubadd213pd", "vfmsubadd123ps", "vfmsubadd123pd",
    "vfmsubadd231ps", "vfmsubadd231pd", "vfmsubadd321ps", "vfmsubadd321pd", "vfnmadd132ps",
    "vfnmadd132pd", "vfnmadd312ps", "vfnmadd312pd", "vfnmadd213ps", "vfnmadd213pd", "vfnmadd123ps",
    "vfnmadd123pd", "vfnmadd231ps", "vfnmadd231pd", "vfnmadd321ps", "vfnmadd321pd", "vfnmsub132ps",
    "vfnmsub132pd", "vfnmsub312ps", "vfnmsub312pd", "vfnmsub213ps", "vfnmsub213pd", "vfnmsub123ps",
    "vfnmsub123pd", "vfnmsub231ps", "vfnmsub231pd", "vfnmsub321ps", "vfnmsub321pd", "vfmadd132ss",
    "vfmadd132sd", "vfmadd312ss", "vfmadd312sd", "vfmadd213ss", "vfmadd213sd", "vfmadd123ss",
    "vfmadd123sd", "vfmadd231ss", "vfmadd231sd", "vfmadd321ss", "vfmadd321sd", "vfmsub132ss",
    "vfmsub132sd", "vfmsub312ss", "vfmsub312sd", "vfmsub213ss", "vfmsub213sd", "vfmsub123ss",
    "vfmsub123sd", "vfmsub231ss", "vfmsub231sd", "vfmsub321ss", "vfmsub321sd", "vfnmadd132ss",
    "vfnmadd132sd", "vfnmadd312ss", "vfnmadd312sd", "vfnmadd213ss", "vfnmadd213sd", "vfnmadd123ss",
    "vfnmadd123sd", "vfnmadd231ss", "vfnmadd231sd", "vfnmadd321ss", "vfnmadd321sd", "vfnmsub132ss",
    "vfnmsub132sd", "vfnmsub312ss", "vfnmsub312sd", "vfnmsub213ss", "vfnmsub213sd", "vfnmsub123ss",
    "vfnmsub123sd", "vfnmsub231ss", "vfnmsub231sd", "vfnmsub321ss", "vfnmsub321sd", "rdfsbase",
    "rdgsbase", "rdrand", "wrfsbase", "wrgsbase", "vcvtph2ps", "vcvtps2ph", "adcx", "adox",
    "rdseed", "clac", "stac", "xstore", "xcryptecb", "xcryptcbc", "xcryptctr", "xcryptcfb",
    "xcryptofb", "montmul", "xsha1", "xsha256", "llwpcb", "slwpcb", "lwpval", "lwpins", "vfmaddpd",
    "vfmaddps", "vfmaddsd", "vfmaddss", "vfmaddsubpd", "vfmaddsubps", "vfmsubaddpd", "vfmsubaddps",
    "vfmsubpd", "vfmsubps", "vfmsubsd", "vfmsubss", "vfnmaddpd", "vfnmaddps", "vfnmaddsd",
    "vfnmaddss", "vfnmsubpd", "vfnmsubps", "vfnmsubsd", "vfnmsubss", "vfrczpd", "vfrczps",
    "vfrczsd", "vfrczss", "vpcmov", "vpcomb", "vpcomd", "vpcomq", "vpcomub", "vpcomud", "vpcomuq",
    "vpcomuw", "vpcomw", "vphaddbd", "vphaddbq", "vphaddbw", "vphadddq", "vphaddubd", "vphaddubq",
    "vphaddubw", "vphaddudq", "vphadduwd", "vphadduwq", "vphaddwd", "vphaddwq", "vphsubbw",
    "vphsubdq", "vphsubwd", "vpmacsdd", "vpmacsdqh", "vpmacsdql", "vpmacssdd", "vpmacssdqh",
    "vpmacssdql", "vpmacsswd", "vpmacssww", "vpmacswd", "vpmacsww", "vpmadcsswd", "vpmadcswd",
    "vpperm", "vprotb", "vprotd", "vprotq", "vprotw", "vpshab", "vpshad", "vpshaq", "vpshaw",
    "vpshlb", "vpshld", "vpshlq", "vpshlw", "vbroadcasti128", "vpblendd", "vpbroadcastb",
    "vpbroadcastw", "vpbroadcastd", "vpbroadcastq", "vpermd", "vpermpd", "vpermps", "vpermq",
    "vperm2i128", "vextracti128", "vinserti128", "vpmaskmovd", "vpmaskmovq", "vpsllvd", "vpsllvq",
    "vpsravd", "vpsrlvd", "vpsrlvq", "vgatherdpd", "vgatherqpd", "vgatherdps", "vgatherqps",
    "vpgatherdd", "vpgatherqd", "vpgatherdq", "vpgatherqq", "xabort", "xbegin", "xend", "xtest",
    "andn", "bextr", "blci", "blcic", "blsi", "blsic", "blcfill", "blsfill", "blcmsk", "blsmsk",
    "blsr", "blcs", "bzhi", "mulx", "pdep", "pext", "rorx", "sarx", "shlx", "shrx", "tzcnt",
    "tzmsk", "t1mskc", "valignd", "valignq", "vblendmpd", "vblendmps", "vbroadcastf32x4",
    "vbroadcastf64x4", "vbroadcasti32x4", "vbroadcasti64x4", "vcompresspd", "vcompressps",
    "vcvtpd2udq", "vcvtps2udq", "vcvtsd2usi", "vcvtss2usi", "vcvttpd2udq", "vcvttps2udq",
    "vcvttsd2usi", "vcvttss2usi", "vcvtudq2pd", "vcvtudq2ps", "vcvtusi2sd", "vcvtusi2ss",
    "vexpandpd", "vexpandps", "vextractf32x4", "vextractf64x4", "vextracti32x4", "vextracti64x4",
    "vfixupimmpd", "vfixupimmps", "vfixupimmsd", "vfixupimmss", "vgetexppd", "vgetexpps",
    "vgetexpsd", "vgetexpss", "vgetmantpd", "vgetmantps", "vgetmantsd", "vgetmantss",
    "vinsertf32x4", "vinsertf64x4", "vinserti32x4", "vinserti64x4", "vmovdqa32", "vmovdqa64",
    "vmovdqu32", "vmovdqu64", "vpabsq", "vpandd", "vpandnd", "vpandnq", "vpandq", "vpblendmd",
    "vpblendmq", "vpcmpltd", "vpcmpled", "vpcmpneqd", "vpcmpnltd", "vpcmpnled", "vpcmpd",
    "vpcmpltq", "vpcmpleq", "vpcmpneqq", "vpcmpnltq", "vpcmpnleq", "vpcmpq", "vpcmpequd",
    "vpcmpltud", "vpcmpleud", "vpcmpnequd", "vpcmpnltud", "vpcmpnleud", "vpcmpud", "vpcmpequq",
    "vpcmpltuq", "vpcmpleuq", "vpcmpnequq", "vpcmpnltuq", "vpcmpnleuq", "vpcmpuq", "vpcompressd",
    "vpcompressq", "vpermi2d", "vpermi2pd", "vpermi2ps", "vpermi2q", "vpermt2d", "vpermt2pd",
    "vpermt2ps", "vpermt2q", "vpexpandd", "vpexpandq", "vpmaxsq", "vpmaxuq", "vpminsq", "vpminuq",
    "vpmovdb", "vpmovdw", "vpmovqb", "vpmovqd", "vpmovqw", "vpmovsdb", "vpmovsdw", "vpmovsqb",
    "vpmovsqd", "vpmovsqw", "vpmovusdb", "vpmovusdw", "vpmovusqb", "vpmovusqd", "vpmovusqw",
    "vpord", "vporq", "vprold", "vprolq", "vprolvd", "vprolvq", "vprord", "vprorq", "vprorvd",
    "vprorvq", "vpscatterdd", "vpscatterdq", "vpscatterqd", "vpscatterqq", "vpsraq", "vpsravq",
    "vpternlogd", "vpternlogq", "vptestmd", "vptestmq", "vptestnmd", "vptestnmq", "vpxord",
    "vpxorq", "vrcp14pd", "vrcp14ps", "vrcp14sd", "vrcp14ss", "vrndscalepd", "vrndscaleps",
    "vrndscalesd", "vrndscaless", "vrsqrt14pd", "vrsqrt14ps", "vrsqrt14sd", "vrsqrt14ss",
    "vscalefpd", "vscalefps", "vscalefsd", "vscalefss", "vscatterdpd", "vscatterdps", "vscatterqpd",
    "vscatterqps", "vshuff32x4", "vshuff64x2", "vshufi32x4", "vshufi64x2", "kandnw", "kandw",
    "kmovw", "knotw", "kortestw", "korw", "kshiftlw", "kshiftrw", "kunpckbw", "kxnorw", "kxorw",
    "vpbroadcastmb2q", "vpbroadcastmw2d", "vpconflictd", "vpconflictq", "vplzcntd", "vplzcntq",
    "vexp2pd", "vexp2ps", "vrcp28pd", "vrcp28ps", "vrcp28sd", "vrcp28ss", "vrsqrt28pd",
    "vrsqrt28ps", "vrsqrt28sd", "vrsqrt28ss", "vgatherpf0dpd", "vgatherpf0dps", "vgatherpf0qpd",
    "vgatherpf0qps", "vgatherpf1dpd", "vgatherpf1dps", "vgatherpf1qpd", "vgatherpf1qps",
    "vscatterpf0dpd", "vscatterpf0dps", "vscatterpf0qpd", "vscatterpf0qps", "vscatterpf1dpd",
    "vscatterpf1dps", "vscatterpf1qpd", "vscatterpf1qps", "prefetchwt1", "bndmk", "bndcl", "bndcu",
    "bndcn", "bndmov", "bndldx", "bndstx", "sha1rnds4", "sha1nexte", "sha1msg1", "sha1msg2",
    "sha256rnds2", "sha256msg1", "sha256msg2", "hint_nop",
};

// Section names for assembly, each stored bare without the leading "." used in AT&T syntax:
// "text", "code", "data" and "bss". "text" is also the last word of ".text" when written that way.
constexpr const char *assembly_builtinNames[] = {
    "text", "code", "data", "bss",
};

// "section" alone, the NASM directive word that precedes one of the names in the builtin list
// above.
constexpr const char *assembly_specialWords[] = {
    "section",
};

} // namespace

// The lists fill LanguageWords's five members in the order their array names give: type names,
// reserved words, builtin names, constant words, special words. CMake passes {} for the first, so
// it has no type names, and every command and condition operator is in the reserved list instead.
// Each array is named directly, so its element count is fixed at compile time and goes with it.
const LanguageWords cmake{{}, cmake_reservedWords, cmake_builtinNames, cmake_constantWords, cmake_specialWords};
// CSS keeps only two lists: the single-word parts in the type slot and the three unit and flag
// words in the reserved slot. The builtin, constant and special slots are given {} and stay empty.
const LanguageWords css{css_typeNames, css_reservedWords, {}, {}, {}};
// C# has no builtin list, so its {} stands in the third slot; its preprocessor words go in the
// special slot, and "if" and "else" are found in both that slot and the reserved one.
const LanguageWords csharp{csharp_typeNames, csharp_reservedWords, {}, csharp_constantWords, csharp_specialWords};
// C++ is the only language here other than assembly and CMake with all five slots filled, and it
// also fills the constant slot, which assembly leaves empty. Its type slot holds the Qt container
// names, and its special slot holds the preprocessor words.
const LanguageWords cpp{cpp_typeNames, cpp_reservedWords, cpp_builtinNames, cpp_constantWords, cpp_specialWords};
// Go fills four slots and passes {} for the special slot, so it has no preprocessor or directive
// words.
const LanguageWords go{go_typeNames, go_reservedWords, go_builtinNames, go_constantWords, {}};
// JavaScript fills the type, reserved, builtin and constant slots; the special slot is {} and
// stays empty. QML does not use this object: it has its own object below with its own lists.
const LanguageWords javaScript{javaScript_typeNames, javaScript_reservedWords, javaScript_builtinNames, javaScript_constantWords, {}};
// JSON has only the constant slot filled. Every other slot is {}, so its three literal words are
// the only words for the JSON language.
const LanguageWords json{{}, {}, {}, json_constantWords, {}};
// Java has no builtin or special lists; its "null" lives in the reserved slot, so its constant
// slot holds only "true" and "false".
const LanguageWords java{java_typeNames, java_reservedWords, {}, java_constantWords, {}};
// Lua has no type list, so its first slot is {}; its metamethod names and "_G" fill the special
// slot.
const LanguageWords lua{{}, lua_reservedWords, lua_builtinNames, lua_constantWords, lua_specialWords};
// Make has no builtin list; its functions fill the type slot and its directives the reserved slot,
// with the three variable names in the special slot.
const LanguageWords make{make_typeNames, make_reservedWords, {}, make_constantWords, make_specialWords};
// PHP fills every slot but the builtin one, which is {}; the superglobal names and magic constants
// are in the special slot.
const LanguageWords php{php_typeNames, php_reservedWords, {}, php_constantWords, php_specialWords};
// Python's first slot is {}, so names such as "int" or "list" are held only in the builtin slot;
// "import" alone fills the special slot.
const LanguageWords python{{}, python_reservedWords, python_builtinNames, python_constantWords, python_specialWords};
// QML has its own type, reserved, constant and special lists and no builtin list; its JavaScript
// globals are held in the reserved slot rather than the builtin one.
const LanguageWords qml{qml_typeNames, qml_reservedWords, {}, qml_constantWords, qml_specialWords};
// Rust fills every slot but the builtin one; its macro names with their "!" fill the special slot.
const LanguageWords rust{rust_typeNames, rust_reservedWords, {}, rust_constantWords, rust_specialWords};
// SQL has no type or special list; its type names such as "INT" and "BIGINT" are in the reserved
// slot along with the other keywords.
const LanguageWords sql{{}, sql_reservedWords, sql_builtinNames, sql_constantWords, {}};
// Bash has no type or special list; its builtins and command names share the builtin slot.
const LanguageWords bash{{}, bash_reservedWords, bash_builtinNames, bash_constantWords, {}};
// YAML, like JSON, has only constant words; every other slot is {}.
const LanguageWords yaml{{}, {}, {}, yaml_constantWords, {}};
// Assembly fills every slot except the constant one, which is {}: registers and directives go in
// the type slot, mnemonics in the reserved slot, section names in the builtin slot and "section"
// in the special slot.
const LanguageWords assembly{assembly_typeNames, assembly_reservedWords, assembly_builtinNames, {}, assembly_specialWords};

} // namespace CodeHighlight::Words
