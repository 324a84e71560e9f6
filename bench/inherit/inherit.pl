# inherit: method calls on short-lived objects of a class hierarchy four
# levels deep (Part, Box, Crate, Pallet, and Bag beside Crate under Box): a
# call resolves one to four levels up, and the class default that the object
# lacks (bonus) is a method of its class.
use strict;
use warnings;

package Part;

sub new {
    my ($class, $size, $qty) = @_;
    return bless { size => $size, qty => $qty }, $class;
}

sub bonus { return 0; }

sub price {
    my ($self) = @_;
    return $self->base() * $self->{qty} + $self->extra();
}

sub base {
    my ($self) = @_;
    return $self->{size} + $self->bonus();
}

sub extra { return 0; }

sub grow {
    my ($self) = @_;
    $self->{qty} = $self->{qty} + 1;
    $self->{qty} = 1 if $self->{qty} > 9;
}

package Box;
our @ISA = ('Part');

sub extra {
    my ($self) = @_;
    return $self->{qty};
}

package Crate;
our @ISA = ('Box');

sub bonus { return 2; }

package Pallet;
our @ISA = ('Crate');

sub extra {
    my ($self) = @_;
    return $self->{qty} + $self->{qty};
}

package Bag;
our @ISA = ('Box');

sub base {
    my ($self) = @_;
    return $self->{size} + $self->{size};
}

package main;

my @CLASSES = ('Part', 'Box', 'Crate', 'Pallet', 'Bag');

sub run {
    my ($rounds, $count, $steps) = @_;
    my $total = 0;
    my ($c, $q) = (0, 1);
    my $r = 0;
    while ($r < $rounds) {
        my @objects;
        my $i = 0;
        while ($i < $count) {
            $objects[$i] = $CLASSES[$c]->new($i + 1 + $r, $q);
            $c = $c + 1;
            $c = 0 if $c > 4;
            $q = $q + 1;
            $q = 1 if $q > 7;
            $i = $i + 1;
        }
        my $s = 0;
        while ($s < $steps) {
            $i = 0;
            while ($i < $count) {
                my $o = $objects[$i];
                $o->grow();
                $total = $total + $o->price();
                $total = $total - 1000000 if $total >= 1000000;
                $i = $i + 1;
            }
            $s = $s + 1;
        }
        $r = $r + 1;
    }
    return $total;
}

print "total = " . run(4000, 40, 10) . "\n";
