// Placeholder so that the folder's library has a source until its first file lands.
