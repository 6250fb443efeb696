/* Defines a single external integer, zero at start, and no code. */
int metatai_placeholder_;
