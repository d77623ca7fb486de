// Test helper that builds small PE images in memory.
