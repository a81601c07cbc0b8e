/*
 * Operations on guest {value, link} pairs, in which a link of 0 means unlinked.
 */
#include "port/game/world/ui/ui_value_pair.h"

void UiValuePair::Clear(u32 pair) {
  UiValuePair& p = *Translate<UiValuePair>(pair);
  p.value = 0;
  p.link = 0;
}

void UiValuePair::ReadFromCursor(u32 pair, u32 cursor) {
  UiValuePair& p = *Translate<UiValuePair>(pair);
  p.value = Load<u32>(cursor);
  p.link = cursor + 4;
}

void UiValuePair::ClearIfLinked(u32 pair) {
  if (Translate<UiValuePair>(pair)->link != 0u) {
    Clear(pair);
  }
}

// The value stays, and a later ClearIfLinked then leaves it alone.
void UiValuePair::ClearLink(u32 pair) { Translate<UiValuePair>(pair)->link = 0; }
