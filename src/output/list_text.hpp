#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shelvora::output {

// Greedy word wrap to `width` characters (code points; below 1 counts as 1). Words are split
// at runs of Unicode white space, which collapse to one space; a word longer than the width is
// cut into width-sized pieces without hyphens. No words give one empty line.
std::vector<std::string> wordWrap(std::string_view text, int width);

// The parts that are not empty or only white space, kept as they are, joined with " · ".
// Whether the text is empty or only Unicode white space.
bool isBlankText(std::string_view text);

std::string joinMeta(std::span<const std::string> parts);

}  // namespace shelvora::output
