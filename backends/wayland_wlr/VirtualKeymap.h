#pragma once

#include <string>

#include "backends/x11/X11Keymap.h"

// The keyboard ZEM types on in a Wayland session: a keymap of its own, handed to the compositor
// with the virtual keyboard, so that every key and character the handheld can send has a key of
// its own whatever layout the user's keyboard has, and the user's keymap is never touched.
//
// Its first part is a US layout of the virtual keys (letters, digits and punctuation with their
// shifted symbols, the modifiers, the named and function keys); after it, every character of code
// page 1252 that the first part does not type has a key of its own with the character on both
// levels, so that it comes out the same with or without Shift.
struct TVirtualKeymap {
  // The keys as a core keymap, keycodes in XKB's numbering (the wire's key code + 8), two columns.
  TX11Keymap keys;
  // The same keymap in XKB's text form, for xkbcommon to compile.
  std::string text;
};

TVirtualKeymap BuildVirtualKeymap();

// The keycode of the key that types a code page 1252 character in the keymap (first part or
// second); 0 when there is none.
int KeycodeOfCharacter(const TX11Keymap& keys, uint8_t ch);
