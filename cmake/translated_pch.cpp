// Holds the precompiled header every translation reuses.
