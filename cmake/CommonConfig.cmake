# One place for the language level, warnings and Qt strictness that every target shares.
add_library(quillory_options INTERFACE)
target_compile_features(quillory_options INTERFACE cxx_std_20)
target_compile_options(quillory_options INTERFACE -Wall -Wextra -pedantic -Wold-style-cast)
target_compile_definitions(quillory_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_USE_QSTRINGBUILDER
  QT_NO_KEYWORDS)

option(QUILLORY_WERROR "Treat warnings as errors" OFF)
if(QUILLORY_WERROR)
  target_compile_options(quillory_options INTERFACE -Werror)
endif()

option(QUILLORY_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QUILLORY_SANITIZE)
  target_compile_options(quillory_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quillory_options INTERFACE -fsanitize=address,undefined)
endif()
