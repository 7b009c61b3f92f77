#pragma once

// This model library's RasterPyramid::getBoundsOn (mdx/rasterpyramid.h): which
// level it answers for a key. The rule is the library's own; a plug-in built
// against mdx/rasterpyramid.h relies on none of it.
//
// Level k is ceil(width / 2^k) by ceil(height / 2^k) pixels over the whole
// extent, and its pixel size is the coarser of |maxX - minX| / its width and
// |maxY - minY| / its height. getBoundsOn answers the level whose pixel size
// is nearest the key (smallest absolute difference, the finer level on a
// tie), with the pyramid's extent, that level's size and its index:
//   - 0, negative keys, -inf and NaN answer the base level, level 0;
//     +inf answers the coarsest level, levelCount - 1.
//   - levelCount below 1 counts as 1: the base always exists.
//   - A pyramid without pixels (width or height below 1) answers its extent,
//     0 by 0 pixels, level 0, for every key.
//   - A NaN or infinite extent has no pixel size: level 0 for every key but
//     +inf.
