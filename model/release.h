// Emptying a container so that its memory goes back to the allocator.
#pragma once

// `list = {}` is not enough: it picks the initializer-list assignment, which
// destroys the elements but keeps the block. Swapping with a new, empty
// container hands the block back.
template <typename Container>
void release(Container& c)
{
    Container().swap(c);
}
