#pragma once
// The program's look, shared by the program and the screenshot tool: a dark
// slate Fusion with a charcoal palette, the 8 pt face and Qt's own words
// (standard buttons, the details of a box) in Russian.
class QApplication;

namespace kv {
void ApplyProgramLook(QApplication& app);
} // namespace kv
