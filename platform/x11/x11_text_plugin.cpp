// The plug-in's entry: the one symbol it exports.
#include "platform/x11/x11_text_plugin.h"

#include "platform/x11/x11_text_encoding.h"

extern "C" [[gnu::visibility("default")]] const cliptidy::x11_text_plugin cliptidy_x11_text_plugin{
    cliptidy::x11_text_plugin::current_version, cliptidy::utf8_from_compound_text};
