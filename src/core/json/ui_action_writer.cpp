/*
 * Joins fixed member names and escaped strings into one compact object, in ascending name order;
 * the record overload forwards to the other, so both give identical text.
 */
#include "core/json/ui_action_writer.h"

#include "core/json/json_writer.h"

namespace tavelo {

std::string encodeUiAction(std::string_view action, std::string_view ip, std::string_view text) {
  std::string out = "{\"action\":";
  appendJsonString(out, action);
  out += ",\"ip\":";
  appendJsonString(out, ip);
  out += ",\"text\":";
  appendJsonString(out, text);
  out += '}';
  return out;
}

std::string encodeUiAction(const UiAction& action) {
  return encodeUiAction(action.action, action.ip, action.text);
}

}  // namespace tavelo
