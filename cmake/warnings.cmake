# The warnings every build of the project's code shows, GCC's and clang's alike.
# QUORLIN_WERROR makes them errors: the test command sets it, so that no warning lands;
# a plain build on a board, perhaps by a newer compiler, stays forgiving.
add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
option(QUORLIN_WERROR "Treat compiler warnings as errors" OFF)
if(QUORLIN_WERROR)
  add_compile_options(-Werror)
endif()
