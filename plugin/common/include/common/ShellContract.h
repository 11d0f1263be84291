// The values the shell and its plug-ins exchange through the host members
// and the contract calls, named once for both sides.
#pragma once

#include <QtCore/qnamespace.h>
#include <cstdint>

namespace views {

// Where Nodes.Add places a new tree node beside its relative.
enum class NodeRelationship : std::int32_t { First = 0, Last = 1, Next = 2, Previous = 3, Child = 4 };

// Style of a toolbar button.
enum class ButtonStyle : std::int32_t { Default = 0, Separator = 3 };

// The drop effect DragOver and DragDrop answer: bits that may be combined.
enum DropEffect : std::int32_t { DropEffectNone = 0, DropEffectCopy = 1, DropEffectMove = 2 };

// The shift state of a mouse event as the contract passes it: 1 Shift,
// 2 Ctrl, 4 Alt.
inline int shiftState(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

}  // namespace views
