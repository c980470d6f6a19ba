# Included when VORBELUNE_REPRODUCIBLE is on (scripts/dist.sh): what makes a
# release build the same bytes wherever, and whenever, it is built. Options
# given here, one argument each, survive checkout paths with blanks.

# Source paths that reach the code (assertion texts) are written relative to the checkout.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
# Stripped, and without the link time in the PE header.
add_link_options(-s LINKER:--no-insert-timestamp)
