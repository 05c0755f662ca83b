# Scrambles a key text for embedding: byte i is XORed with (165 + 29 * i) mod 256
# (unscrambleKeyText in BuiltinKey.cpp undoes it). Sets out_var to the bytes as "0x..," items.
function(zarn_scramble_key_text text out_var)
  set(bytes "")
  string(LENGTH "${text}" length)
  if(length GREATER 0)
    math(EXPR last "${length} - 1")
    foreach(i RANGE ${last})
      string(SUBSTRING "${text}" ${i} 1 char)
      string(HEX "${char}" char_hex)
      math(EXPR value "0x${char_hex} ^ ((165 + 29 * ${i}) & 255)" OUTPUT_FORMAT HEXADECIMAL)
      string(APPEND bytes "${value}, ")
    endforeach()
  endif()
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

# Writes a header declaring array_name (the scrambled text) and length_name (its length).
function(zarn_write_scrambled_key_header text array_name length_name header)
  zarn_scramble_key_text("${text}" bytes)
  string(LENGTH "${text}" length)
  # The trailing 0 keeps the array non-empty when there is no text.
  file(CONFIGURE OUTPUT ${header} CONTENT
"// Generated at configure time: a scrambled key text.
#pragma once
#include <cstdint>
static const uint8_t ${array_name}[] = {${bytes}0};
static const int ${length_name} = ${length};
" @ONLY)
endfunction()
