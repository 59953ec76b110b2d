"""Window flavours by platform."""
