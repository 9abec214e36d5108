#pragma once

#include "bspwriter/bspwriter.h"

namespace levelray {

namespace bspwriter {

// The demo level of the README: a lit hall with a sky window and a pool.
LevelWriter makeDemoLevel();

}  // namespace bspwriter

}  // namespace levelray
