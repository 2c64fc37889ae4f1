// File decompression.
