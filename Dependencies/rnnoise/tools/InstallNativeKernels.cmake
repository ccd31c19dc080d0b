# Build step over the generated translation (cmake -P): when the module is the
# known one, its linear layer (function 51), its activations (function 50),
# its forward FFT (function 42) and its pitch cross-correlation (function 46)
# call the native kernels of LinearLayerKernel.h, ActivationKernel.h,
# FftKernel.h and PitchCorrelationKernel.h first, and the translated
# functions only when a kernel declines. Any other module is
# built as translated; the build log says so.
#
#   -DWASM=<module.wasm> -DTRANSLATION=<wasm2c output .c> -DOUTPUT=<.c to build>
#   -DKNOWN_SHA256=<hex digest the kernels were checked against>

foreach(_var WASM TRANSLATION OUTPUT KNOWN_SHA256)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "InstallNativeKernels: ${_var} is not set")
  endif()
endforeach()

file(SHA256 "${WASM}" _digest)
file(READ "${TRANSLATION}" _source)

# Each kernel: the wasm function it replaces and its count of u32
# parameters, the kernel's header, its entry point, and the names of the
# hooks the generated source defines for tests.
set(_kernels linear activation fft correlation)
set(_linear_function 51)
set(_linear_parameters 3)
set(_linear_header LinearLayerKernel.h)
set(_linear_entry ov_rnnoise_linear_layer)
set(_linear_installed ov_rnnoise_linear_kernel_installed)
set(_linear_translated ov_rnnoise_translated_linear_layer)
set(_linear_what "RNNoise's generic linear layer")
set(_activation_function 50)
set(_activation_parameters 4)
set(_activation_header ActivationKernel.h)
set(_activation_entry ov_rnnoise_activation)
set(_activation_installed ov_rnnoise_activation_kernel_installed)
set(_activation_translated ov_rnnoise_translated_activation)
set(_activation_what "RNNoise's activations")
set(_fft_function 42)
set(_fft_parameters 3)
set(_fft_header FftKernel.h)
set(_fft_entry ov_rnnoise_fft)
set(_fft_installed ov_rnnoise_fft_kernel_installed)
set(_fft_translated ov_rnnoise_translated_fft)
set(_fft_what "RNNoise's forward FFT")
set(_correlation_function 46)
set(_correlation_parameters 5)
set(_correlation_header PitchCorrelationKernel.h)
set(_correlation_entry ov_rnnoise_pitch_xcorr)
set(_correlation_installed ov_rnnoise_pitch_xcorr_kernel_installed)
set(_correlation_translated ov_rnnoise_translated_pitch_xcorr)
set(_correlation_what "RNNoise's pitch cross-correlation")

# The parameter lists wasm2c writes for a function of `count` u32s: types
# only, typed names, and the names alone.
function(_parameter_lists count types typed names)
  set(_types "Z_rnnoise_instance_t*")
  set(_typed "Z_rnnoise_instance_t* instance")
  set(_names "instance")
  math(EXPR _last "${count} - 1")
  foreach(_i RANGE ${_last})
    string(APPEND _types ", u32")
    string(APPEND _typed ", u32 w2c_p${_i}")
    string(APPEND _names ", w2c_p${_i}")
  endforeach()
  set(${types} "${_types}" PARENT_SCOPE)
  set(${typed} "${_typed}" PARENT_SCOPE)
  set(${names} "${_names}" PARENT_SCOPE)
endfunction()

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
  foreach(_kernel IN LISTS _kernels)
    set(_f "w2c_f${_${_kernel}_function}")
    _parameter_lists(${_${_kernel}_parameters} _types _typed _names)
    _count_occurrences("${_source}" "static void ${_f}(${_types});\n" _declarations)
    _count_occurrences("${_source}" "static void ${_f}(${_typed}) {\n" _definitions)
    if(NOT _declarations EQUAL 1 OR NOT _definitions EQUAL 1)
      set(_reason "this wasm2c wrote function ${_${_kernel}_function} in an unexpected form")
    endif()
  endforeach()
endif()

if(_reason STREQUAL "")
  foreach(_kernel IN LISTS _kernels)
    set(_f "w2c_f${_${_kernel}_function}")
    _parameter_lists(${_${_kernel}_parameters} _types _typed _names)
    set(_declaration "static void ${_f}(${_types});\n")
    set(_definition "static void ${_f}(${_typed}) {\n")
    string(REPLACE "${_declaration}" "${_declaration}static void ${_f}_translated(${_types});\n"
      _source "${_source}")
    string(REPLACE "${_definition}" "#include \"${_${_kernel}_header}\"

/* ${_${_kernel}_what}: the native kernel, or the translation where the
   kernel declines (which also traps where the module would). */
static void ${_f}(${_typed}) {
  if (!${_${_kernel}_entry}(${_names}))
    ${_f}_translated(${_names});
}

int ${_${_kernel}_installed}(void) { return 1; }

void ${_${_kernel}_translated}(${_typed}) {
  ${_f}_translated(${_names});
}

static void ${_f}_translated(${_typed}) {
" _source "${_source}")
  endforeach()
  message(STATUS "RNNoise: known module (SHA-256 ${_digest}); linear layers, activations, FFTs and pitch correlations run on the native kernels")
else()
  foreach(_kernel IN LISTS _kernels)
    _parameter_lists(${_${_kernel}_parameters} _types _typed _names)
    string(APPEND _source "
int ${_${_kernel}_installed}(void) { return 0; }

void ${_${_kernel}_translated}(${_typed}) {
  w2c_f${_${_kernel}_function}(${_names});
}
")
  endforeach()
  message(STATUS "RNNoise: building the plain translation without the native kernels: ${_reason}")
endif()

file(WRITE "${OUTPUT}" "${_source}")
