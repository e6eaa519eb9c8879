# cmake -DDIST=<web build> -DWORK=<folder> -DOUT=<file.cpp> -DBROTLI=<brotli> -P GenerateAssetTable.cmake
#
# Compresses every file of the web build with Brotli into WORK/br/ and writes OUT, which pulls the
# compressed bytes in with the assembler's .incbin (far faster to build than a byte array).
# Each block carries the file's hash in its assembler text: the compiler cache sees only that
# text, never the included bytes, so a changed file must change the text.

file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "the web build in ${DIST} is empty")
endif()

file(REMOVE_RECURSE ${WORK}/br)
set(blocks "")
set(rows "")
set(index 0)
set(plain_total 0)
set(compressed_total 0)
foreach(rel ${files})
  if(rel MATCHES "[\"\\\\]")
    message(FATAL_ERROR "web asset path with a quote or backslash: ${rel}")
  endif()
  set(src ${DIST}/${rel})
  set(br ${WORK}/br/${rel}.br)
  get_filename_component(br_dir ${br} DIRECTORY)
  file(MAKE_DIRECTORY ${br_dir})
  execute_process(COMMAND ${BROTLI} --quality=11 --force --output=${br} ${src} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${src}")
  endif()
  file(SIZE ${src} plain_size)
  file(SIZE ${br} compressed_size)
  file(SHA256 ${src} hash)
  math(EXPR plain_total "${plain_total} + ${plain_size}")
  math(EXPR compressed_total "${compressed_total} + ${compressed_size}")

  string(APPEND blocks
    "extern \"C\" const unsigned char varnoth_web_asset_${index}[];\n"
    "asm(\".section .rodata\\n.balign 16\\n.global varnoth_web_asset_${index}\\n"
    "varnoth_web_asset_${index}:\\n# sha256 ${hash}\\n.incbin \\\"${br}\\\"\\n.byte 0\\n.previous\\n\");\n")
  string(APPEND rows "    {\"/${rel}\", varnoth_web_asset_${index}, ${compressed_size}, ${plain_size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

string(CONCAT content "// Generated from the web build by cmake/GenerateAssetTable.cmake; do not edit.\n"
            "#include \"shell/assets.hpp\"\n\n"
            "${blocks}\n"
            "namespace varnoth::shell {\n\n"
            "namespace {\n"
            "const EmbeddedAsset kAssets[] = {\n${rows}};\n"
            "}  // namespace\n\n"
            "std::span<const EmbeddedAsset> embedded_assets() { return kAssets; }\n\n"
            "}  // namespace varnoth::shell\n")
# Rewrite only on change, so an unchanged web build recompiles nothing.
set(tmp ${OUT}.tmp)
file(WRITE ${tmp} "${content}")
file(COPY_FILE ${tmp} ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${tmp})

math(EXPR plain_kib "${plain_total} / 1024")
math(EXPR compressed_kib "${compressed_total} / 1024")
message(STATUS "Embedded web application: ${index} files, ${plain_kib} KiB plain, ${compressed_kib} KiB Brotli-compressed (${compressed_total} bytes)")
