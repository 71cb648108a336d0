# Compiles every file under data/ into the executable.  Each file becomes a
# symbol pulled in with .incbin, and a generated table maps its path relative
# to data/ to its bytes.  Adding or removing a file re-runs this step;
# changing one rebuilds the assembly file that includes it.
file(GLOB_RECURSE QUARVEL_DATA_FILES CONFIGURE_DEPENDS
     LIST_DIRECTORIES false RELATIVE ${PROJECT_SOURCE_DIR}/data
     ${PROJECT_SOURCE_DIR}/data/*)
# The sample logs and their profile are read from the source tree by
# scripts/demo and the tests, not built in.
list(FILTER QUARVEL_DATA_FILES EXCLUDE REGEX "^samples/")
list(SORT QUARVEL_DATA_FILES)

set(asm "/* Generated from data/; do not edit. */\n\t.section .rodata\n")
set(table "// Generated from data/; do not edit.\n#include \"core/builtin_data.h\"\n\nextern \"C\" {\n")
set(entries "")
set(index 0)
foreach(rel IN LISTS QUARVEL_DATA_FILES)
  set(abs ${PROJECT_SOURCE_DIR}/data/${rel})
  string(APPEND asm "\t.global qv_data_${index}\n\t.balign 16\nqv_data_${index}:\n\t.incbin \"${abs}\"\n\t.global qv_data_${index}_end\nqv_data_${index}_end:\n\t.byte 0\n")
  string(APPEND table "extern const char qv_data_${index}[];\nextern const char qv_data_${index}_end[];\n")
  string(REPLACE "\\" "\\\\" escaped "${rel}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  string(APPEND entries "    {\"${escaped}\", std::string_view(qv_data_${index}, static_cast<size_t>(qv_data_${index}_end - qv_data_${index}))},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND asm "\t.section .note.GNU-stack,\"\",@progbits\n")
string(APPEND table "}\n\nnamespace {\nconst BuiltinFile builtinFiles[] = {\n${entries}    {std::string_view(), std::string_view()},\n};\n}  // namespace\n\n")
string(APPEND table "std::span<const BuiltinFile> BuiltinFiles() {\n  return std::span<const BuiltinFile>(builtinFiles, ${index});\n}\n")

set(gen ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${gen})
file(CONFIGURE OUTPUT ${gen}/builtin_data_blobs.S CONTENT "${asm}" @ONLY)
file(CONFIGURE OUTPUT ${gen}/builtin_data_table.cpp CONTENT "${table}" @ONLY)
set(data_abs "")
foreach(rel IN LISTS QUARVEL_DATA_FILES)
  list(APPEND data_abs ${PROJECT_SOURCE_DIR}/data/${rel})
endforeach()
set_source_files_properties(${gen}/builtin_data_blobs.S PROPERTIES OBJECT_DEPENDS "${data_abs}")
set(QUARVEL_BUILTIN_DATA_SOURCES ${gen}/builtin_data_blobs.S ${gen}/builtin_data_table.cpp)
