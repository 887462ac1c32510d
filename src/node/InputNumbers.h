#pragma once

// The node's inputs by number, for the node and whatever connects them.
enum ztSorvelInput { kInputImage = 0, kInputKernel, kInputCamera, kInputDeep, kInputMattes, kInputCount };
