# Build step over the generated translation (cmake -P): when the module is the
# known one, its linear layer (function 51) calls the native kernel of
# LinearLayerKernel.h first, and the translated function only when the kernel
# declines. Any other module is built as translated; the build log says so.
#
#   -DWASM=<module.wasm> -DTRANSLATION=<wasm2c output .c> -DOUTPUT=<.c to build>
#   -DKNOWN_SHA256=<hex digest the kernel was checked against>

foreach(_var WASM TRANSLATION OUTPUT KNOWN_SHA256)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "InstallLinearKernel: ${_var} is not set")
  endif()
endforeach()

file(SHA256 "${WASM}" _digest)
file(READ "${TRANSLATION}" _source)

# The forward declaration and the definition wasm2c writes for function 51.
set(_declaration "static void w2c_f51(Z_rnnoise_instance_t*, u32, u32, u32);\n")
set(_definition "static void w2c_f51(Z_rnnoise_instance_t* instance, u32 w2c_p0, u32 w2c_p1, u32 w2c_p2) {\n")

function(_count_occurrences text needle out)
  set(_count 0)
  string(FIND "${text}" "${needle}" _at)
  while(_at GREATER -1)
    math(EXPR _count "${_count} + 1")
    string(LENGTH "${needle}" _length)
    math(EXPR _next "${_at} + ${_length}")
    string(SUBSTRING "${text}" ${_next} -1 text)
    string(FIND "${text}" "${needle}" _at)
  endwhile()
  set(${out} ${_count} PARENT_SCOPE)
endfunction()

set(_reason "")
if(NOT _digest STREQUAL KNOWN_SHA256)
  set(_reason "its SHA-256 is ${_digest}, not the known ${KNOWN_SHA256}")
else()
  _count_occurrences("${_source}" "${_declaration}" _declarations)
  _count_occurrences("${_source}" "${_definition}" _definitions)
  if(NOT _declarations EQUAL 1 OR NOT _definitions EQUAL 1)
    set(_reason "this wasm2c wrote function 51 in an unexpected form")
  endif()
endif()

if(_reason STREQUAL "")
  string(REPLACE "${_declaration}"
    "${_declaration}static void w2c_f51_translated(Z_rnnoise_instance_t*, u32, u32, u32);\n"
    _source "${_source}")
  string(REPLACE "${_definition}" "#include \"LinearLayerKernel.h\"

/* RNNoise's generic linear layer: the native kernel, or the translation
   where the kernel declines (which also traps where the module would). */
static void w2c_f51(Z_rnnoise_instance_t* instance, u32 w2c_p0, u32 w2c_p1, u32 w2c_p2) {
  if (!ov_rnnoise_linear_layer(instance, w2c_p0, w2c_p1, w2c_p2))
    w2c_f51_translated(instance, w2c_p0, w2c_p1, w2c_p2);
}

int ov_rnnoise_linear_kernel_installed(void) { return 1; }

void ov_rnnoise_translated_linear_layer(Z_rnnoise_instance_t* instance, u32 layer, u32 output, u32 input) {
  w2c_f51_translated(instance, layer, output, input);
}

static void w2c_f51_translated(Z_rnnoise_instance_t* instance, u32 w2c_p0, u32 w2c_p1, u32 w2c_p2) {
" _source "${_source}")
  message(STATUS "RNNoise: known module (SHA-256 ${_digest}); linear layers run on the native kernel")
else()
  string(APPEND _source "
int ov_rnnoise_linear_kernel_installed(void) { return 0; }

void ov_rnnoise_translated_linear_layer(Z_rnnoise_instance_t* instance, u32 layer, u32 output, u32 input) {
  w2c_f51(instance, layer, output, input);
}
")
  message(STATUS "RNNoise: building the plain translation without the native kernel: ${_reason}")
endif()

file(WRITE "${OUTPUT}" "${_source}")
